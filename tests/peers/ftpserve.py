"""What the test FTP servers share: serving on 127.0.0.1, a free port, as the tests expect."""
import logging
import warnings

from pyftpdlib.servers import FTPServer


def serve(handler, authorizer):
    """Serves handler's sessions with authorizer's accounts; prints "PORT <n>" once it listens."""
    logging.basicConfig(level=logging.ERROR)
    warnings.simplefilter("ignore")
    handler.authorizer = authorizer
    handler.banner = "Tarvex test server ready."
    handler.permit_foreign_addresses = False
    handler.unicode_errors = "surrogateescape"
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)
