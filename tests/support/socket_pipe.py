"""Carrying bytes between two sockets, for the test proxies."""
import socket
import threading


def pipe(source, target, limit=None):
    """Copies until the end, or until `limit` bytes when it is not None; then shuts both down,
    so the other direction ends too."""
    sent = 0
    try:
        while limit is None or sent < limit:
            chunk = source.recv(65536 if limit is None else min(65536, limit - sent))
            if not chunk:
                break
            target.sendall(chunk)
            sent += len(chunk)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def tunnel(client, upstream, already=b"", answer_limit=None):
    """Carries both directions until either ends, then closes both. `already` is what the client
    sent before the tunnel opened; `answer_limit` cuts the upstream's answer after that many
    bytes."""
    if already:
        upstream.sendall(already)
    answer = threading.Thread(target=pipe, args=(upstream, client, answer_limit), daemon=True)
    answer.start()
    pipe(client, upstream)
    answer.join()
    client.close()
    upstream.close()
