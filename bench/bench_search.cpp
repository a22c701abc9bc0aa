// Runs one file search as the backup run does and prints every path found, one a line.
// Usage: search_driver FOLDER MASKS   (MASKS "|"-separated, as the run passes them)
#include "core/clsdirsearch.h"
#include "core/views.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// The run window's status box, as the run's search fills it.
class StatusBox : public RunView
{
public:
    void setStatus(const QString& text) override { shown = text; }
    QString shown;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER MASKS\n", argv[0]);
        return 2;
    }
    StatusBox status;
    views::setRunWindow(&status);
    clsdirsearch search;
    search.findfiles(argv[1], argv[2]);
    for (const QByteArray& path : search.filesfound()) {
        std::fwrite(path.constData(), 1, size_t(path.size()), stdout);
        std::fputc('\n', stdout);
    }
    views::setRunWindow(nullptr);
    return 0;
}
