// bf_tool encrypt|decrypt SOURCE DEST PASSWORD: runs modHEX.EncryptFile or DecryptFile
// once, as the backup and restore runs do. Exit code 0 on success, 1 with the error.
#include "archive/modHEX.h"
#include "core/modErrHandler.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 || (std::strcmp(argv[1], "encrypt") != 0 && std::strcmp(argv[1], "decrypt") != 0)) {
        std::fprintf(stderr, "usage: bf_tool encrypt|decrypt SOURCE DEST PASSWORD\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "encrypt") == 0)
            modHEX::EncryptFile(argv[2], argv[3], argv[4]);
        else
            modHEX::DecryptFile(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bf_tool: %s\n", e.what());
        return 1;
    }
    return 0;
}
