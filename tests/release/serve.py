"""Serves a folder over HTTP on 127.0.0.1, on a port of the system's choice,
for the APT checks. It writes the port to a file, and stops by itself when
its standard input closes (the check that started it is gone) or after the
given seconds, whichever comes first.

  serve.py FOLDER PORT_FILE SECONDS
"""
import functools
import http.server
import os
import sys
import threading

folder, port_file, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
with open(port_file + ".part", "w") as f:
    f.write(f"{server.server_address[1]}\n")
os.rename(port_file + ".part", port_file)
threading.Thread(target=server.serve_forever, daemon=True).start()
stop = threading.Event()
threading.Thread(target=lambda: (sys.stdin.buffer.read(), stop.set()), daemon=True).start()
stop.wait(seconds)
server.shutdown()
