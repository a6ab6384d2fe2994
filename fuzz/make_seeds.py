#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the fixtures the unit
tests and the demo library use. Run from anywhere; replaces the seed-*
files under fuzz/corpus/ and keeps every other file there (the inputs that
once found a fault, kept with their fix)."""
import glob
import hashlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")


def demo(name):
    with open(os.path.join(ROOT, "demo", name), "rb") as f:
        return f.read()


def crlf(lines, eol=b"\r\n"):
    return b"".join(l.encode("latin-1") + eol for l in lines)


DOOR32 = ["2", "5", "38400", "Mystery BBS 1.0", "42", "John Smith", "Jsmith", "100", "60", "1", "3"]
DOORSYS = ["COM1:", "19200", "8", "2", "Y", "Y", "Y", "Y", "Y", "Jane Doe", "Townsville", "555-1234",
           "555-4321", "SECRET", "110", "7", "01/02/24", "1800", "30", "GR", "24", "Y", "", "", "12/31/99",
           "1", "X", "0", "0", "0", "9999"]
DORINFO = ["Mystery BBS", "Sys", "Op", "COM2", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH", "Townsville", "1",
           "50", "45", "-1"]


def catalogue(count, docs, pagesize="28", word="NO"):
    out = crlf(["FOLIVOX", "0", str(count), pagesize, word])
    for d in docs:
        out += crlf(d)
    return out


def seeds():
    s = {}
    # Drop files: the first byte picks the name (0 DOOR32.SYS, 1 DOOR.SYS, 2 DORINFO1.DEF).
    s["dropfile_fuzz"] = [
        b"\x00" + demo("DOOR32.SYS"),
        b"\x00" + crlf(DOOR32),
        b"\x00\xef\xbb\xbf" + crlf(["0"] + DOOR32[1:], b"\n") + b"\n\n  \n",
        b"\x01" + crlf(DOORSYS),
        b"\x01" + crlf(DOORSYS + ["0"] * 21),
        b"\x02" + crlf(DORINFO),
        b"\x03" + crlf(DORINFO, b"\n"),
    ]
    docs = [["docs/a.txt", "`RED`Alpha", "10", "0"], ["b.txt", "Beta", "65535", "21"],
            ["c.txt", "Gamma `BRIGHT WHITE ON BLUE`bold", "-1", "20"]]
    s["catalogue_fuzz"] = [
        demo("FOLIVOX.CFG"),
        demo("MAIN.CFG") + b"\x00" + demo("FOLIVOX.CFG"),
        catalogue(3, docs, "40", "FDSZ"),
        catalogue(40000, docs),
        catalogue(2, docs[:1]) + b"b.txt\r\nBeta\r\n",
        b"25\r\n" + crlf("Cat %d" % i for i in range(1, 26)) + b"\x00" + catalogue(1, docs[:1], "0", "GSZ DSZ"),
        b"-3\nIgnored\n\x00" + catalogue(2, [["p" * 79, "", "0", "1"], ["q" * 85, "0", "1"]]),
    ]
    s["kitconfig_fuzz"] = [
        demo("door.cfg"),
        b"# comment\r\nCharset UTF8\r\nTelnet On\r\nInactivityTimeout 0\r\n",
        b"charset cp437 ; trailing\nINACTIVITYTIMEOUT 99999999999\nTelnet maybe\nUnknown 1\n",
    ]

    def pairs(feed):
        out = b""
        for item in feed:
            if isinstance(item, int):
                out += b"\x01" + bytes([item // 4])
            else:
                out += b"".join(b"\x00" + bytes([c]) for c in item)
        return out

    s["keys_fuzz"] = [
        pairs([b"\x1b[A\x1b[B\x1bOP\x1b[11~\x1b[[A\x1b[5^\x1b[V\x1b[H\x1b[K\x1b[@"]),
        pairs([b"\x1b", 300, b"a\r", 300, b"\n\r\x00\x08\x7f"]),
        pairs([b"\x1b[", 100, b"A", b"\x1b[" + b"9" * 40 + b"~", b"\x1b[1;5C", b"\x1b[2$"]),
    ]
    s["dszcfg_fuzz"] = [
        b"1\r\nport 1 handshake cts\r\n2\r\nport 2\r\n\x00docs/tax.txt",
        b"0\n\n24\n  -x   spaced  words \n99\nskipped\n\x00-dash name.txt",
        b"abc\r\nnot a number\r\n\x00C:\\DOCS\\A B;rm -rf.TXT",
    ]
    entry = b"3\\7\\1996 14:05 Ada Lovelace "
    s["logtally_fuzz"] = [
        entry + b"entered door\r\n" + entry + b"viewed Tax guide\r\n" + entry + b"searched for TAX&RATE\r\n"
        + entry + b"searched all files via Find All\r\n" + entry + b"downloaded Tax\r\n" + entry + b"exited door\r\n",
        b"12\\31\\1999 23:59 Bob entered door\nno line end entered door",
        b" leading blank entered door\r\r\n\n" + b"x" * 200 + b" viewed\r\n\x1aafter the end entered door\r\n",
    ]
    s["telnet_fuzz"] = [
        b"\xff\xfb\x01\xff\xfd\x03hello\xff\xff\xff\xfa\x18\x00xterm\xff\xf0bye",
        b"\xff\xf4\xff\xfe\x22plain \xff",
    ]
    s["colour_fuzz"] = [
        b"\x01`BRIGHT YELLOW`Getting started on this BBS",
        b"\x00`BRIGHT RED`Sysop only:`WHITE` node setup notes",
        b"\x03``ticks`` and `NOT A COLOUR` and `half",
        b"\x01`BRIGHT RED ON RED`\xda\xc4\xc4`BRIGHT BLACK RED`\xbf\n\r`FLASHING BRIGHT GREEN ON BLUE`x\t\x08\x0c",
        b"\xc9\x1b[10;70Hfar\x1b[99B\x1b[2J" + b"w" * 200,
    ]
    s["dospath_fuzz"] = [
        b"DOCS\\TAX RULES.TXT", b"docs/budget.txt", b"C:\\Docs\\*.txt", b"Sub/Deep/*.ans", b"title.*",
        b"Docs/.notes.txt", b"a.b.c", b"DIR.TXT", b"*.*\x00name.txt", b"NAME.*\x00name",
    ]
    long_doc = b"".join(b"tax line %d\r\n" % i for i in range(1, 60)) + b"\x0cform\r\n" + b"r" * 200 + b"\n"
    s["scan_fuzz"] = [
        b"TAX&RATE\n" + long_doc + b"the tax rate\r\n",
        b"ZEBRA|LINE 5\n" + long_doc,
        b"&&\n" + long_doc,
        b"A B\nab\r\na b\r\r\nc\x1a after\n",
        b"\n" + b"x" * 79 + b"\n" + b"y" * 158 + b"\r\n",
        # UTF-8: wide characters at column 78, combining marks, a byte that is
        # not UTF-8, a byte-order mark, a character split by a carriage return.
        b"CAF\x82\n\xef\xbb\xbf" + "café — naïve\r\n".encode() + "x".encode() * 77
        + "中文".encode() + b"\n" + "e\u0301".encode() * 90 + b"\n\x82\xc3\r\xa9\r\n\x1a\xc3",
        b"??\n" + "".join(f"ж{i} 中文字符 —\r\n" for i in range(60)).encode() + "é".encode() * 200,
    ]
    # Whole calls: the flags byte (1 ANSI, 2 logging, 4 categories, 8/16 the
    # caller's wait before each byte), then what the caller types.
    s["door_fuzz"] = [
        b"\x07 1\r\r \rq",
        b"\x03 \r1,2\rtax&rate\r\r\r\rq",
        b"\x06n \rH\r\r\rM\r2\rq",
        b"\x05 2\rS2-6\r\r\rgx\r3\r\r\r\rEBBAF\rq",
        b"\x01 1\x08" b"2\rrate|zebra\r\r\r\rm1\rq",
        b"\x19 \r1\r\r",
        b"\x0f 1\r\r\r\rq",
        b"\x07 df   m1\rfytax&rate\r \rm q",
        b"\x03 fyzebra\rm1\r\rdzq",
    ]
    return s


def main():
    for old in glob.glob(os.path.join(CORPUS, "*", "seed-*")):
        os.remove(old)
    for target, items in seeds().items():
        d = os.path.join(CORPUS, target)
        os.makedirs(d, exist_ok=True)
        for data in items:
            name = "seed-" + hashlib.sha1(data).hexdigest()[:16]
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
