#pragma once

#include <QHash>
#include <QString>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

// The program's ordered collection: items in insertion order, addressed by 1-based
// position or by an optional text key. Keys compare without regard to letter case;
// adding a key that is already present fails and adds nothing. Iteration yields the
// items in order. Positions and keys out of range throw std::out_of_range.
template<typename T>
class Collection
{
public:
    // Appends item under key (empty: no key). False, and nothing added, when the key is present.
    bool add(T item, const QString& key = QString())
    {
        if (!key.isEmpty() && find(key))
            return false;
        if (!key.isEmpty())
            m_index.insert(key.toCaseFolded(), m_items.size());
        m_items.push_back({ std::move(item), key });
        return true;
    }

    size_t count() const { return m_items.size(); }
    bool contains(const QString& key) const { return find(key).has_value(); }

    T& item(size_t position) { return m_items.at(checked(position)).value; }
    const T& item(size_t position) const { return m_items.at(checked(position)).value; }
    T& item(const QString& key) { return m_items[indexOf(key)].value; }
    const T& item(const QString& key) const { return m_items[indexOf(key)].value; }

    void remove(size_t position) { erase(checked(position)); }
    void remove(const QString& key) { erase(indexOf(key)); }
    void clear()
    {
        m_items.clear();
        m_index.clear();
    }

    struct Entry {
        T value;
        QString key;
    };
    struct iterator {
        typename std::vector<Entry>::iterator it;
        T& operator*() const { return it->value; }
        iterator& operator++() { ++it; return *this; }
        bool operator!=(const iterator& other) const { return it != other.it; }
    };
    struct const_iterator {
        typename std::vector<Entry>::const_iterator it;
        const T& operator*() const { return it->value; }
        const_iterator& operator++() { ++it; return *this; }
        bool operator!=(const const_iterator& other) const { return it != other.it; }
    };
    iterator begin() { return { m_items.begin() }; }
    iterator end() { return { m_items.end() }; }
    const_iterator begin() const { return { m_items.begin() }; }
    const_iterator end() const { return { m_items.end() }; }

private:
    size_t checked(size_t position) const
    {
        if (position < 1 || position > m_items.size())
            throw std::out_of_range("collection position out of range");
        return position - 1;
    }
    std::optional<size_t> find(const QString& key) const
    {
        if (key.isEmpty())
            return std::nullopt;
        const auto it = m_index.constFind(key.toCaseFolded());
        if (it == m_index.cend())
            return std::nullopt;
        return *it;
    }
    void erase(size_t index)
    {
        m_items.erase(m_items.begin() + index);
        m_index.clear();
        for (size_t i = 0; i < m_items.size(); ++i)
            if (!m_items[i].key.isEmpty())
                m_index.insert(m_items[i].key.toCaseFolded(), i);
    }
    size_t indexOf(const QString& key) const
    {
        if (auto i = find(key))
            return *i;
        throw std::out_of_range("collection key not present");
    }

    std::vector<Entry> m_items;
    QHash<QString, size_t> m_index; // case-folded key -> index into m_items
};
