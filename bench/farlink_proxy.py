#!/usr/bin/env python3
"""A far link on loopback, for the benchmarks (this machine's kernel has no
netem): a TCP proxy that delays everything by a fixed time each way and caps
each connection's rate in each direction.

  bench/farlink_proxy.py LISTEN_PORT TARGET_HOST:PORT [--delay-ms 20] [--rate 50M] [--log FILE]

--delay-ms is one way (20 gives a 40 ms round trip); --rate is bytes a
second per connection and direction (K, M, G: 1000 each; 0: no cap). Data is
forwarded in the order it came, each chunk no sooner than DELAY after it
arrived and no faster than RATE, so a connection behaves like one flow over
a link of that latency and bandwidth (no loss, no shared bottleneck).
--log appends a line "SECONDS BYTES" to FILE for every chunk handed to a
client (the monotonic clock's time): what crossed the link towards the
downloader, and when. Runs until killed."""
import argparse
import asyncio
import time

CHUNK = 64 * 1024


def rate_value(text):
    units = {"K": 1e3, "M": 1e6, "G": 1e9}
    if text and text[-1].upper() in units:
        return float(text[:-1]) * units[text[-1].upper()]
    return float(text)


async def pipe(reader, writer, delay, rate, log=None):
    """Copies one direction: a reader task stamps chunks, this one releases them."""
    queue = asyncio.Queue()

    async def read():
        while True:
            try:
                data = await reader.read(CHUNK)
            except ConnectionError:  # the other side went: an end like any other
                data = b""
            await queue.put((time.monotonic(), data))
            if not data:
                return

    reading = asyncio.ensure_future(read())
    next_free = 0.0  # when the link is free again after the last chunk
    try:
        while True:
            stamp, data = await queue.get()
            now = time.monotonic()
            due = max(stamp + delay, next_free)
            if due > now:
                await asyncio.sleep(due - now)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()
            if log:
                log.write(f"{time.monotonic():.6f} {len(data)}\n")
            if rate > 0:
                # The schedule of an ideal link: a slow write does not push it back.
                next_free = due + len(data) / rate
    finally:
        reading.cancel()


async def handle(client_reader, client_writer, target, delay, rate, log):
    host, port = target
    try:
        server_reader, server_writer = await asyncio.open_connection(host, port)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(pipe(client_reader, server_writer, delay, rate),
                             pipe(server_reader, client_writer, delay, rate, log))
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        for w in (client_writer, server_writer):
            w.close()


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("listen_port", type=int)
    p.add_argument("target")
    p.add_argument("--delay-ms", type=float, default=20)
    p.add_argument("--rate", default="50M")
    p.add_argument("--log")
    a = p.parse_args()
    log = open(a.log, "a", buffering=1) if a.log else None
    host, port = a.target.rsplit(":", 1)
    target = (host, int(port))
    delay, rate = a.delay_ms / 1000, rate_value(a.rate)
    server = await asyncio.start_server(
        lambda r, w: handle(r, w, target, delay, rate, log), "127.0.0.1", a.listen_port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
