#!/usr/bin/python3
"""A slow link on loopback: a TCP proxy on 127.0.0.1 that passes every connection on to a server
on 127.0.0.1, at most `--bits-per-second` in each direction, shared by all connections at once
(one link, as a user's line is one). Prints the port it listens on, then runs until killed.

    throttle_proxy.py --upstream-port PORT [--bits-per-second 10000000]

The bytes are paced by a token bucket refilled continuously, in slices of at most 16 KiB, so
a transfer runs at the link's rate from its first byte instead of in bursts.
"""
import argparse
import asyncio
import time

SLICE = 16 * 1024


class Link:
    """One direction of the link: the bytes it may still send now, refilled at `rate` a second."""

    def __init__(self, rate):
        self.rate = rate
        self.allowance = 0.0
        self.last = time.monotonic()
        self.lock = asyncio.Lock()

    async def take(self, n):
        async with self.lock:
            while True:
                now = time.monotonic()
                # No more than one slice of credit piles up while the link is idle.
                self.allowance = min(self.allowance + (now - self.last) * self.rate, float(SLICE))
                self.last = now
                if self.allowance >= n:
                    self.allowance -= n
                    return
                await asyncio.sleep((n - self.allowance) / self.rate)


async def pipe(reader, writer, link):
    try:
        while data := await reader.read(SLICE):
            await link.take(len(data))
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        try:
            writer.close()
        except ConnectionError:
            pass


async def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--upstream-port", type=int, required=True)
    parser.add_argument("--bits-per-second", type=int, default=10_000_000)
    args = parser.parse_args()
    down = Link(args.bits_per_second / 8)
    up = Link(args.bits_per_second / 8)

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", args.upstream_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, up), pipe(server_reader, client_writer, down))

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
