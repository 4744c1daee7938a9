#!/usr/bin/python3
"""Prints a port on 127.0.0.1 that nothing holds now, from 20000 to 31999
(outside the range the system hands out for connections, so that none
takes it by chance later); prints nothing when 100 tries find none.

  free_port.py
"""
import random
import socket

for _ in range(100):
    port = random.randrange(20000, 32000)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
        print(port)
        break
