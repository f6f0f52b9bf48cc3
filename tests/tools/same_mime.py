"""Compares a message as it was written with the message a server received:
the received one must parse with Python's email package without defects,
and its parts must be those of the written one, each decoding to the same
content (texts by their charsets, line ends taken as LF).

usage: same_mime.py WRITTEN RECEIVED
Prints what differs and ends with 1; prints nothing and ends with 0 when
they are the same."""

import email
import email.policy
import sys


def parts_of(path):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    parts, defects = [], []
    for part in message.walk():
        defects += [repr(defect) for defect in part.defects]
        if part.is_multipart():
            continue
        if part.get_content_maintype() == "text":
            content = part.get_content().replace("\r\n", "\n")
        else:
            content = part.get_payload(decode=True)
        parts.append((part.get_content_type(), content))
    return parts, defects


def main():
    written, _ = parts_of(sys.argv[1])
    received, defects = parts_of(sys.argv[2])
    if defects:
        print("defects:", ", ".join(defects))
    if received != written:
        print("written:", written)
        print("received:", received)
    sys.exit(1 if defects or received != written else 0)


if __name__ == "__main__":
    main()
