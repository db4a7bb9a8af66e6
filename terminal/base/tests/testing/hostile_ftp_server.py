#!/usr/bin/env python3
"""A hostile FTP server for the client's tests, on the listening socket the
test hands over as descriptor 3. It speaks just enough FTP for a log-in, a
name list, SIZE, MDTM and RETR of any name, and misbehaves as told:

--trickle WHAT    sends WHAT one byte every --pause seconds, for at most
                  --for seconds, then closes: "greeting" (the first reply),
                  "size" (the reply to SIZE), "data" (a download's bytes)
--size N          the size SIZE announces (default: the length of the data;
                  negative: SIZE is refused)
--data N          the bytes a download sends (default 1000)
--pause S         seconds between trickled bytes (default 0.2)
--for S           how long a trickle lasts at most (default 20)
"""
import argparse
import socket
import threading
import time


def trickle(conn, data, pause, limit):
    end = time.monotonic() + limit
    for i in range(len(data)):
        if time.monotonic() >= end:
            return False
        conn.sendall(data[i:i + 1])
        time.sleep(pause)
    return True


def serve(conn, args):
    data = bytes(i % 251 for i in range(args.data))
    size = args.data if args.size is None else args.size
    f = conn.makefile("rb")

    def reply(text):
        conn.sendall(text.encode() + b"\r\n")

    if args.trickle == "greeting":
        trickle(conn, b"220 " + b"x" * 4000 + b"\r\n", args.pause, args.__dict__["for"])
        return
    reply("220 hostile server ready")
    passive = None
    while True:
        line = f.readline()
        if not line:
            return
        verb, _, argument = line.decode(errors="replace").strip().partition(" ")
        verb = verb.upper()
        if verb == "USER":
            reply("331 password")
        elif verb in ("PASS", "ACCT"):
            reply("230 in")
        elif verb in ("TYPE", "NOOP"):
            reply("200 ok")
        elif verb == "SIZE":
            if args.trickle == "size":
                trickle(conn, ("213 %d" % size).encode() + b" " * 4000 + b"\r\n",
                        args.pause, args.__dict__["for"])
                return
            reply("213 %d" % size if size >= 0 else "550 no size here")
        elif verb == "MDTM":
            reply("213 20210304050607")
        elif verb == "REST":
            reply("350 ok")
        elif verb == "PASV":
            passive = socket.socket()
            passive.bind(("127.0.0.1", 0))
            passive.listen(1)
            port = passive.getsockname()[1]
            reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
        elif verb in ("RETR", "NLST"):
            if passive is None:
                reply("425 no data connection")
                continue
            reply("150 here it comes")
            data_conn, _ = passive.accept()
            passive.close()
            passive = None
            try:
                if verb == "NLST":
                    data_conn.sendall(b"VALMO_Update_x64_1.03.0000.1.msi\r\n")
                elif args.trickle == "data":
                    trickle(data_conn, data, args.pause, args.__dict__["for"])
                else:
                    data_conn.sendall(data)
            except OSError:
                pass  # the client stopped the transfer
            data_conn.close()
            reply("226 done")
        elif verb == "ABOR":
            reply("226 aborted")
        elif verb == "QUIT":
            reply("221 bye")
            return
        else:
            reply("502 not here")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trickle", choices=["greeting", "size", "data"])
    parser.add_argument("--size", type=int)
    parser.add_argument("--data", type=int, default=1000)
    parser.add_argument("--pause", type=float, default=0.2)
    parser.add_argument("--for", type=float, default=20)
    args = parser.parse_args()
    listener = socket.socket(fileno=3)
    listener.setblocking(True)
    while True:
        conn, _ = listener.accept()

        def run(conn=conn):
            try:
                serve(conn, args)
            except OSError:
                pass
            finally:
                conn.close()

        threading.Thread(target=run, daemon=True).start()


if __name__ == "__main__":
    main()
