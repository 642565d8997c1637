"""A real SMTP server for the account test: aiosmtpd on 127.0.0.1 with
STARTTLS required before AUTH. Every AUTH attempt that reaches it is written
to the log file as "AUTH <mechanism> <login> ok|fail" (never the password).

usage: smtp_server.py PORT CERT KEY USERS_JSON LOG
Prints "ready" once it accepts connections and runs until stdin closes.
"""
import json
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    port, cert, key, users_json, log_path = sys.argv[1:6]
    users = json.loads(users_json)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = "?"
        ok = False
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("utf-8", "replace")
            ok = users.get(login) == auth_data.password.decode("utf-8", "replace")
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(f"AUTH {mechanism} {login} {'ok' if ok else 'fail'}\n")
        # handled=False: the server answers the refusal itself (535).
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            return "250 OK"

    controller = Controller(Handler(), hostname="127.0.0.1", port=int(port),
                            tls_context=context, require_starttls=True,
                            authenticator=authenticator, auth_require_tls=True)
    controller.start()
    print("ready", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
