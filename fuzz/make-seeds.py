#!/usr/bin/python3
"""Writes the seed corpus of the core fuzz targets from the test fixtures' kind of input.
Run once after changing a seed list; the files are kept in the repository."""
import os
import re
import sys

from seedfiles import write

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SEP = b"\r\n--next-reply--\r\n"
hello = b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"
write("http_reply", [
    b"\x00" + hello,
    b"\x03" + hello,
    b"\x01HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the close",
    b"\x07HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n",
    b"\x02HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n3\r\nabc\r\n0\r\nTrailer: x\r\n\r\n",
    b"\x00HTTP/1.0 302 Found\r\nLocation: /other?y=2\r\nContent-Length: 3\r\n\r\nabc" + SEP + hello,
    b"\x05HTTP/1.0 301 Moved\r\nLocation: next.html\r\n\r\n" + SEP + hello,
    b"\x00HTTP/1.0 302 Found\r\nLocation: http://user:pw@127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n" + SEP + hello,
    b"\x00HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1/x\r\n\r\n",
    b"\x04HTTP/1.0 200 OK\r\nSet-Cookie: a=b\r\nX-Folded: one\r\n two\r\nContent-Length: 2\r\n\r\nok",
    b"\x00HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
    b"\x00HTTP/1.1 abc OK\r\n\r\n",
    b"\x00HTTP/1.0 204 No Content\r\n\r\n",
    b"\x00HTTP/1.0 200 OK\nContent-Length: 4\n\n1\r\n2",
    b"\x00garbage without any status line\r\n\r\n",
    b"\x09HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nabc",
    b"\x00HTTP/1.0 404 Not Found\r\nContent-Length: 99999999999999999999\r\n\r\nx",
])

write("http_url", [
    "http://ip.tervan.com/ip.php",
    "http://zarq.tervan.com/api/login?name=a&key=b",
    "HTTP://User:Pass@Host.Example:8080/path/to?x=1#frag\n/base/dir/page",
    "./here.html\n/a/b/c.html",
    "../../up.html\n/a/b/c/d.html",
    "//host.only/",
    "/absolute/path",
    "http:relative",
    "mailto:someone@example.com",
    "ftp://a@b@c:21:22/x",
    "weird scheme://host/",
    "http://[::1]:80/",
])

write("registry_file", [
    b"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\software\\tervan\\zarq]\n"
    b"\"loginname\"=\"demo\"\n\"autologin\"=dword:00000001\n\"key\"=\"0123456789abcdef\"\n"
    b"\"WatchNetwork\"=dword:00000000\n",
    b"\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n; a comment\r\n"
    b"[HKEY_CURRENT_USER\\software\\tervan\\zarq]\r\n\"A\"=\"1\"\r\n\"b\" = dword:0000002a\r\n"
    b"\"bin\"=hex:01,02,\\\r\n  03\r\n\"a\"=\"2\"\r\n\"gone\"=\"x\"\r\n\"gone\"=-\r\n"
    b"@=\"default\"\r\n\"exp\"=hex(2):25,00,48,00,00,00\r\n[-HKEY_CURRENT_USER\\old]\r\n",
    b"Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\x]\n"
    b"\"q\"=\"\xe5\xbc\xa0 \\\"q\\\" \\\\ end\"\n\"h7\"=hex(7):41,00,00,00,00,00\n",
    b"REGEDIT4\n",
])

write("wql_query", [
    "SELECT * FROM Win32_NetworkAdapter",
    "select Name, MACAddress from Win32_NetworkAdapter where NetConnectionStatus = 2",
    "SELECT IPAddress FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = TRUE",
    "SELECT * FROM Win32_NetworkAdapter WHERE NetConnectionID <> 'q\\'x'",
    "SELECT * FROM Win32_NetworkAdapter WHERE Name != \"a\\\\b\"",
    "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE DHCPServer = NULL",
    "SELECT * FROM Win32_NetworkAdapter WHERE Index = -12",
    "SELECT FROM",
    "中文网卡",
])

# Recorded datagrams of the netinfo tests, each with a first byte naming the default interface.
recorded = open(os.path.join(ROOT, "tests", "netinfo", "RecordedNetlink.h")).read()
datagrams = []
for block in re.findall(r"\{(.*?)\};", recorded, re.S):
    for item in re.split(r'",\s*\n\s*"', block):
        hexdigits = "".join(re.findall(r'"?([0-9a-f]+)"?', item))
        if len(hexdigits) >= 32 and len(hexdigits) % 2 == 0:
            datagrams.append(bytes.fromhex(hexdigits))
write("netlink_filter", [bytes([3]) + d for d in datagrams[:40]] + [b"\x00", b"\x03" + b"\x10\x00\x00\x00"])

write("session_address", [
    "1.2.3.4", "127.0.0.1", "255.255.255.255", "0x7f.1", "010.010.010.010", "  10.0.0.1 trailing",
    "1.2.3", "4294967295", "1.2.3.256", ".1.2.3", "", "\x7f\x00\x00\x01",
])
print("seeds written", file=sys.stderr)
