"""An SMTP server for the sending tests: aiosmtpd on 127.0.0.1 that records
every accepted message as one JSON line (envelope sender, recipients in
order, raw message in base64) and logs AUTH attempts and QUIT.

Refusals for the tests, decided by the recipient's address:
  refuse550@...  the recipient is refused with 550
  reject554@...  the message is refused with 554 after DATA
and by the login:
  echo...        AUTH is refused with a 535 line that repeats the password,
                 as sent and as the base64 of its SASL PLAIN token

usage: smtp_recorder.py PORT CERT KEY USERS_JSON LOG MESSAGES tls|plain
Prints "ready" once it accepts connections and runs until stdin closes.
"""
import base64
import json
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    port, cert, key, users_json, log_path, messages_path, mode = sys.argv[1:8]
    users = json.loads(users_json)
    tls = mode == "tls"

    def log(line):
        with open(log_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = "?"
        ok = False
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("utf-8", "replace")
            ok = users.get(login) == auth_data.password.decode("utf-8", "replace")
        log(f"AUTH {mechanism} {login} {'ok' if ok else 'fail'}")
        if login.startswith("echo") and isinstance(auth_data, LoginPassword):
            token = base64.b64encode(b"\0" + auth_data.login + b"\0" + auth_data.password)
            return AuthResult(success=False, handled=False, message=(
                f"535 5.7.8 rejected {login} "
                f"{auth_data.password.decode('utf-8', 'replace')} {token.decode('ascii')}"))
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address.startswith("refuse550@"):
                return "550 5.1.1 Нет такого ящика: " + address
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if any(r.startswith("reject554@") for r in envelope.rcpt_tos):
                return "554 5.7.1 Message rejected as spam"
            with open(messages_path, "a", encoding="utf-8") as f:
                f.write(json.dumps({
                    "mail_from": envelope.mail_from,
                    "rcpt_tos": envelope.rcpt_tos,
                    "raw": base64.b64encode(envelope.original_content).decode("ascii"),
                }) + "\n")
            return "250 OK"

        async def handle_QUIT(self, server, session, envelope):
            log("QUIT")
            return "221 Bye"

    kwargs = dict(hostname="127.0.0.1", port=int(port), authenticator=authenticator)
    if tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        kwargs.update(tls_context=context, require_starttls=True, auth_require_tls=True)
    else:
        kwargs.update(auth_require_tls=False)
    controller = Controller(Handler(), **kwargs)
    controller.start()
    print("ready", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
