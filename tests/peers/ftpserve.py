"""What the test FTP servers share: serving on 127.0.0.1, a free port, as the tests expect."""
import logging
import warnings

from pyftpdlib.servers import FTPServer

# Set on import, before a server adds its accounts: pyftpdlib warns of an anonymous user's
# write permission, which a test server intends.
logging.basicConfig(level=logging.ERROR)
warnings.simplefilter("ignore")


def serve(handler, authorizer):
    """Serves handler's sessions with authorizer's accounts; prints "PORT <n>" once it listens."""
    handler.authorizer = authorizer
    handler.banner = "Tarvex test server ready."
    handler.permit_foreign_addresses = False
    # Paths reach the file system as the bytes the client sent, UTF-8 or not.
    handler.unicode_errors = "surrogateescape"
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)
