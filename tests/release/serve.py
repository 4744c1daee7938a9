"""Serves a folder over HTTP on 127.0.0.1, on the port given or else one of
the system's choice, for the release tests. It writes the port to a file
once it serves, and stops by itself when its standard input closes (the
test that started it is gone) or after the given seconds, whichever comes
first.

  serve.py FOLDER PORT_FILE SECONDS [PORT]
"""
import functools
import http.server
import os
import sys
import threading

folder, port_file, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
port = int(sys.argv[4]) if len(sys.argv) > 4 else 0


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Quiet, directory=folder))
with open(port_file + ".part", "w") as f:
    f.write(f"{server.server_address[1]}\n")
os.rename(port_file + ".part", port_file)
threading.Thread(target=server.serve_forever, daemon=True).start()
stop = threading.Event()
threading.Thread(target=lambda: (sys.stdin.buffer.read(), stop.set()), daemon=True).start()
stop.wait(seconds)
server.shutdown()
