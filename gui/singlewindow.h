#pragma once

#include <QPointer>
#include <functional>

namespace gui {

// The single instance of the window class W, kept the one way every window keeps it: loaded
// on first use; unloaded by forgetting it, hiding it and deleting it once control returns to
// the event loop, so that code still running in it (a nested wait, a handler further up the
// stack) never loses its object. The next use after an unload loads a new window. The
// instance is held by a QPointer: a window deleted in any other way is never handed out.
// One object per window class, at namespace scope in the window's source file.
template <class W>
class SingleWindow
{
public:
    // The instance. With none loaded, make() creates it and load(window), when given, runs
    // on it (its Form_Load); a load may unload the window again, and the result is then
    // nullptr.
    template <class Make>
    W* instance(Make make)
    {
        return instance(make, [](W&) {});
    }
    template <class Make, class Load>
    W* instance(Make make, Load load)
    {
        if (!m_window) {
            W* window = make();
            m_window = window;
            std::invoke(load, *window);
        }
        return m_window;
    }

    W* loaded() const { return m_window; } // the instance, or nullptr when none is loaded

    // Unloads window when it is the instance (one already unloaded is left alone): forgets
    // it, runs going(window) (what the window does as it goes), hides it and deletes it
    // later.
    template <class Going>
    void unload(W* window, Going going)
    {
        if (!window || !forget(window))
            return;
        std::invoke(going, *window);
        window->hide();
        window->deleteLater();
    }
    void unload(W* window)
    {
        unload(window, [](W&) {});
    }
    void unload() { unload(m_window); }

    // Forgets window when it is the instance, without hiding or deleting it: for a window
    // whose deletion waits for work still running inside it. True when it was the instance.
    bool forget(const W* window)
    {
        if (!window || m_window.data() != window)
            return false;
        m_window.clear();
        return true;
    }

private:
    QPointer<W> m_window;
};

} // namespace gui
