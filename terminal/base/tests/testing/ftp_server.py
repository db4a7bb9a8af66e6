#!/usr/bin/env python3
"""An FTP server for the update-transfer tests: pyftpdlib serving --root on
the listening socket the test hands over as descriptor 3, so connections
wait in its backlog from the start and no port is raced for.

--anonymous       anonymous log-in (read only)
--user NAME --password TEXT
                  a user with a password (read only)
--masquerade IP   passive replies name this address instead of the server's
--nested          a name list shows, in place of each folder inside the listed
                  one, the names in that folder with the folder's name before
                  them ("old/name")
"""
import argparse
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class NestedFS(AbstractedFS):
    def listdir(self, path):
        names = []
        for name in super().listdir(path):
            inner = os.path.join(path, name)
            if os.path.isdir(inner):
                names += [name + "/" + child for child in sorted(os.listdir(inner))]
            else:
                names.append(name)
        return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--masquerade")
    parser.add_argument("--nested", action="store_true")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    if args.anonymous:
        authorizer.add_anonymous(args.root)
    if args.user:
        authorizer.add_user(args.user, args.password, args.root, perm="elr")

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a refused log-in is answered at once
    handler.banner = "zvtest ftp server ready."
    if args.masquerade:
        handler.masquerade_address = args.masquerade
    if args.nested:
        handler.abstracted_fs = NestedFS

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    listener = socket.socket(fileno=3)
    FTPServer(listener, handler).serve_forever()


if __name__ == "__main__":
    main()
