#!/usr/bin/env python3
"""A real SMTP server on 127.0.0.1 for the tests, built on aiosmtpd.

    smtp_server.py MODE OUT_DIR [CERT KEY]

MODE: plain (no TLS offered), starttls (STARTTLS offered and required),
tls (TLS from the first byte), auth (plain, AUTH PLAIN and LOGIN offered),
auth-login (plain, only AUTH LOGIN offered), refuse (plain, every RCPT gets 550).
Prints the port it listens on, then serves until it is killed. Each received
message is parsed with Python's email package and written as OUT_DIR/<n>.json:
greeting, envelope, TLS, authentication, headers and parts.
"""
import asyncio
import email
import json
import os
import ssl
import sys
import logging
from email import policy

from aiosmtpd.smtp import SMTP, AuthResult


def mailboxes(header):
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def part_summary(part):
    summary = {
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "disposition": part.get_content_disposition(),
        "filename": part.get_filename(),
    }
    content = part.get_content()
    if isinstance(content, str):
        summary["text"] = content
    else:
        summary["size"] = len(content)
        summary["starts"] = content[:5].decode("latin-1")
    return summary


class Recorder:
    def __init__(self, out_dir, refuse):
        self.out_dir = out_dir
        self.refuse = refuse
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse:
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.original_content, policy=policy.default)
        tls = session.ssl is not None or server.transport.get_extra_info("sslcontext") is not None
        record = {
            "ehlo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": tls,
            "auth": getattr(session, "qv_auth", None),
            "header_names": list(message.keys()),
            "from": mailboxes(message["From"]),
            "to": mailboxes(message["To"]),
            "subject": str(message["Subject"]),
            "content_type": message.get_content_type(),
            "defects": [type(d).__name__ for d in message.defects],
            "parts": [part_summary(p) for p in message.iter_parts()],
        }
        self.count += 1
        path = os.path.join(self.out_dir, "%d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    session.qv_auth = [mechanism, auth_data.login.decode(), auth_data.password.decode()]
    return AuthResult(success=True)


async def main():
    # aiosmtpd logs a note about its own deprecated attributes on every AUTH.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    mode, out_dir = sys.argv[1], sys.argv[2]
    context = None
    if len(sys.argv) > 4:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    handler = Recorder(out_dir, mode == "refuse")
    options = {}
    if mode == "starttls":
        options = {"tls_context": context, "require_starttls": True}
    elif mode in ("auth", "auth-login"):
        options = {"authenticator": authenticator, "auth_require_tls": False}
        if mode == "auth-login":
            options["auth_exclude_mechanism"] = ["PLAIN"]
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, **options), "127.0.0.1", 0,
                                      ssl=context if mode == "tls" else None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
