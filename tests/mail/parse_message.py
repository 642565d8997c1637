"""Reads a raw message (path in argv[1]) with Python's email package and
prints what the sending tests check, as JSON: the top headers as written
and as parsed, and the tree of parts with their decoded content."""
import base64
import email
import email.policy
import json
import sys


def part_tree(part):
    node = {
        "type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "cte": part.get("Content-Transfer-Encoding"),
        "disposition": part.get("Content-Disposition"),
        "filename": part.get_filename(),
    }
    if part.is_multipart():
        node["parts"] = [part_tree(p) for p in part.iter_parts()]
    elif part.get_content_maintype() == "text":
        node["text"] = part.get_content()
    else:
        node["data"] = base64.b64encode(part.get_content()).decode("ascii")
    return node


def main():
    raw = open(sys.argv[1], "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    headers = {}
    for name in ("From", "To", "Cc", "Bcc", "Subject", "Date", "Message-ID",
                 "In-Reply-To", "References", "MIME-Version"):
        if name in msg:
            value = msg[name]
            entry = {"value": str(value)}
            if hasattr(value, "addresses"):
                entry["addresses"] = [[a.display_name, a.addr_spec] for a in value.addresses]
            if name == "Date":
                entry["parsed"] = value.datetime is not None
            headers[name] = entry
    raw_text = raw.decode("ascii", "replace")
    print(json.dumps({
        "headers": headers,
        "raw_head": raw_text.split("\r\n\r\n", 1)[0],
        "crlf_only": b"\n" not in raw.replace(b"\r\n", b""),
        "eight_bit": any(b >= 0x80 for b in raw),
        "tree": part_tree(msg),
    }))


if __name__ == "__main__":
    main()
