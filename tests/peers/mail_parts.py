#!/usr/bin/python3
"""Parses a received mail with Python's email package and prints what the tests compare, as JSON:

  mail_parts.py FILE

  {"subject", "from", "to", "cc", "date", "content_type", "x_priority", "x_msmail_priority",
   "reply_to", "receipt_to", "defects": [...],
   "date_count": the number of Date headers, "date_parsed": the Date header as an RFC 5322
   reader takes it, in ISO form with its offset (null when absent or unreadable),
   "parts": [{"content_type", "filename", "content_id", "charset", "cte", "sha256", "size", "text"}]}

"parts" holds every leaf part in order; "text" is the decoded text of text parts (else null).
Header values are decoded (encoded words included).
"""
import email
import email.policy
import email.utils
import hashlib
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)


def header(name):
    value = msg.get(name)
    return None if value is None else str(value)


def parsed_date():
    value = msg.get("Date")
    try:
        return None if value is None else email.utils.parsedate_to_datetime(str(value)).isoformat()
    except (TypeError, ValueError):
        return None


parts = []
for part in msg.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b""
    parts.append({
        "content_type": part.get_content_type(),
        "filename": part.get_filename(),
        "content_id": part.get("Content-ID"),
        "charset": part.get_content_charset(),
        "cte": part.get("Content-Transfer-Encoding"),
        "sha256": hashlib.sha256(payload).hexdigest(),
        "size": len(payload),
        "text": payload.decode(part.get_content_charset() or "latin-1") if part.get_content_maintype() == "text" else None,
    })

print(json.dumps({
    "subject": header("Subject"), "from": header("From"), "to": header("To"), "cc": header("Cc"),
    "date": header("Date"), "content_type": msg.get_content_type(), "x_priority": header("X-Priority"),
    "x_msmail_priority": header("X-MSMail-Priority"), "reply_to": header("Reply-to"),
    "receipt_to": header("Disposition-Notification-To"),
    "date_count": len(msg.get_all("Date") or []), "date_parsed": parsed_date(),
    "defects": [type(d).__name__ for p in msg.walk() for d in p.defects],
    "parts": parts,
}))
