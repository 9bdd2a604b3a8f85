"""A TCP relay on 127.0.0.1 between the agent and the business service that
fails the way a shop's connection fails.

Modes:
  pass    bytes go through as they come
  refuse  the listener is closed and every open connection reset: nothing
          reaches the service, and the agent learns so at once
  hang    connections are accepted and read, but nothing is forwarded and
          nothing is answered; exchanges already under way freeze too, and
          are cut when the mode ends (the link died under them)
  slow    every chunk, either way, is delivered `delay` seconds after it
          arrived (a link with that latency; order and bytes kept)

It runs its own asyncio loop on a thread; set_mode() is called from any
thread and returns once the mode is in force. Requests that start a sale
(POST /vendas) are reported to a callback as they pass, so a fault can be
timed to strike while a sale is in flight.
"""

import asyncio
import threading
import time

CHUNK = 65536


class FaultProxy:
    def __init__(self, listen_port, target_port, on_sale=None):
        self.listen_port = listen_port
        self.target_port = target_port
        self.on_sale = on_sale
        self.mode = "pass"
        self.delay = 0.0
        self._loop = asyncio.new_event_loop()
        self._server = None
        self._connections = set()
        self._thaw = None  # asyncio.Event set when a hang ends
        self._ready = threading.Event()
        self._thread = threading.Thread(target=self._run, name="fault-proxy", daemon=True)

    # ---- control, from any thread ----

    def start(self):
        self._thread.start()
        self._ready.wait(10)
        if not self._ready.is_set():
            raise RuntimeError("fault proxy did not start")

    def set_mode(self, mode, delay=0.0):
        if mode not in ("pass", "refuse", "hang", "slow"):
            raise ValueError(mode)
        future = asyncio.run_coroutine_threadsafe(self._set_mode(mode, delay), self._loop)
        future.result(timeout=10)

    def close(self):
        if not self._thread.is_alive():
            return
        asyncio.run_coroutine_threadsafe(self._shutdown(), self._loop).result(timeout=10)
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(10)

    # ---- the loop ----

    def _run(self):
        asyncio.set_event_loop(self._loop)
        self._thaw = asyncio.Event()
        self._thaw.set()
        self._loop.run_until_complete(self._listen())
        self._ready.set()
        self._loop.run_forever()

    async def _listen(self):
        # Reusing the address lets the listener come back at once after a
        # refusal, with the old connections still in TIME_WAIT.
        self._server = await asyncio.start_server(
            self._accept, "127.0.0.1", self.listen_port, reuse_address=True, backlog=256)

    async def _shutdown(self):
        if self._server:
            self._server.close()
            self._server = None
        self._reset_all()
        # Every relay ends here, before the loop stops under it.
        tasks = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
        for task in tasks:
            task.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)

    async def _set_mode(self, mode, delay):
        old = self.mode
        self.mode = mode
        self.delay = delay
        if mode == "refuse":
            if self._server:
                self._server.close()
                await self._server.wait_closed()
                self._server = None
            self._reset_all()
        elif self._server is None:
            await self._listen()
        if mode == "hang":
            self._thaw.clear()
        elif old == "hang":
            # What froze under the hang never completes: those links are cut.
            self._reset_all()
            self._thaw.set()

    def _reset_all(self):
        for writers in list(self._connections):
            for writer in writers:
                transport = writer.transport
                if transport and not transport.is_closing():
                    transport.abort()
        self._connections.clear()

    async def _accept(self, reader, writer):
        try:
            await self._relay(reader, writer)
        except (OSError, asyncio.CancelledError):
            # A link cut by a fault, or ended by close(): the task finishes
            # quietly.
            if not writer.transport.is_closing():
                writer.transport.abort()

    async def _relay(self, reader, writer):
        if self.mode == "hang":
            await self._swallow(reader, writer)
            return
        # The service hears of the connection only once its first bytes have
        # crossed the link: with the link's delay in slow mode.
        waiting = (writer,)
        self._connections.add(waiting)
        try:
            first = await self._read(reader)
            item = self._arrived(first, watch=True) if first else None
            if item:
                await self._wait_delivery(item)
        finally:
            self._connections.discard(waiting)
        # Closed by its caller, or cut meanwhile by a refusal.
        if not item or writer.transport.is_closing():
            writer.transport.abort()
            return
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.target_port)
        except OSError:
            # The service is down: the caller sees its connection cut.
            writer.transport.abort()
            return
        pair = (writer, up_writer)
        self._connections.add(pair)
        try:
            if self._thaw.is_set():
                up_writer.write(item[2])
                await asyncio.gather(self._pump(reader, up_writer, watch=True), self._pump(up_reader, writer))
        except OSError:
            pass
        finally:
            self._connections.discard(pair)
            for w in pair:
                if not w.transport.is_closing():
                    w.transport.abort()

    @staticmethod
    async def _read(reader):
        try:
            return await reader.read(CHUNK)
        except OSError:
            return b""

    def _arrived(self, chunk, watch=False):
        """A chunk as it comes in: reported when it starts a sale, stamped
        with the time it may be delivered."""
        if watch and self.on_sale and chunk.startswith(b"POST /vendas"):
            self.on_sale(b"\r\nx-mervana-replay: 1" in chunk.lower())
        return (time.monotonic(), self.delay if self.mode == "slow" else 0.0, chunk)

    async def _wait_delivery(self, item):
        """Until the chunk may be delivered; a hang holds it, and cuts the
        link when it ends."""
        arrived, delay, _ = item
        wait = arrived + delay - time.monotonic()
        if wait > 0:
            await asyncio.sleep(wait)
        if not self._thaw.is_set():
            await self._thaw.wait()
            raise ConnectionResetError("the link died during a hang")

    async def _swallow(self, reader, writer):
        pair = (writer,)
        self._connections.add(pair)
        try:
            while await reader.read(CHUNK):
                pass
        except (OSError, asyncio.CancelledError):
            pass
        finally:
            self._connections.discard(pair)
            if not writer.transport.is_closing():
                writer.transport.abort()

    async def _pump(self, reader, writer, watch=False):
        """Copies one direction, each chunk delivered when _wait_delivery
        lets it; the end of the stream is passed on after the last chunk."""
        queue = asyncio.Queue()

        async def deliver():
            while True:
                item = await queue.get()
                if item is None:
                    # The other side has sent all it will: so does this one.
                    if not writer.transport.is_closing() and writer.can_write_eof():
                        writer.write_eof()
                    return
                await self._wait_delivery(item)
                writer.write(item[2])
                await writer.drain()

        sender = asyncio.ensure_future(deliver())
        try:
            while True:
                chunk = await reader.read(CHUNK)
                if not chunk:
                    queue.put_nowait(None)
                    break
                queue.put_nowait(self._arrived(chunk, watch))
            await sender
        except (OSError, asyncio.CancelledError):
            pass
        finally:
            if not sender.done():
                sender.cancel()
            try:
                await sender
            except (OSError, asyncio.CancelledError):
                pass
