"""Runs an installed folivox once on a copy of the installed sample library,
through a pseudo-terminal: title, category menu, a document list, a ZModem
download through the installed protocol driver, quit; and checks the rest
of the installation is there (editor, the driver's three names, manual
pages).

    installed_door.py PREFIX     (the package's prefix, /usr for the .deb)
"""

import os
import shutil
import sys
import tempfile

from termscreen import Term
from transfer import Transfer

# A caller on the line (the sample's own drop file is a local call, which
# gets no download).
CALLER_DROP = "2\n-1\n38400\nTest BBS 1.0\n7\nAda Lovelace\nada\n100\n60\n1\n1\n"


def main(prefix):
    door = os.path.join(prefix, "bin", "folivox")
    sample = os.path.join(prefix, "share", "folivox", "sample")
    for path in (door, os.path.join(prefix, "bin", "foliedit"),
                 os.path.join(prefix, "share", "man", "man1", "folivox.1.gz"),
                 os.path.join(prefix, "share", "man", "man1", "foliedit.1.gz"),
                 os.path.join(prefix, "share", "man", "man1", "dsz.1.gz"),
                 os.path.join(prefix, "share", "man", "man1", "gsz.1.gz"),
                 os.path.join(prefix, "share", "man", "man1", "fdsz.1.gz"),
                 os.path.join(prefix, "share", "doc", "folivox", "copyright")):
        if not os.path.isfile(path):
            sys.exit(f"not installed: {path}")
    driver = os.path.join(prefix, "bin", "dsz")
    for name in ("dsz", "gsz", "fdsz"):
        path = os.path.join(prefix, "bin", name)
        if not (os.access(path, os.X_OK) and os.path.samefile(path, driver)):
            sys.exit(f"protocol driver not installed as {path}")
    work = tempfile.mkdtemp(prefix="folivox-installed-")
    try:
        # The door writes its log beside its catalogue: never in the
        # installed, read-only copy.
        library = os.path.join(work, "sample")
        shutil.copytree(sample, library)
        with open(os.path.join(library, "CALLER.SYS"), "w") as f:
            f.write(CALLER_DROP)
        inbox = os.path.join(work, "inbox")
        os.mkdir(inbox)
        term = Term([door, "CALLER.SYS", "/L"], cwd=library, env={"FOLIVOX_CHARSET": ""})
        try:
            term.expect("Hit any key to enter door")
            term.send(" ")
            term.expect("Document Category List").expect("Enter category number or menu option:")
            term.send("1\r")
            term.expect("List of Available Files").expect("Getting started on this BBS")
            term.expect("Enter file #(s) or menu option:")
            term.send("1\r")
            term.expect("Input text to find below")
            term.send("\r")
            term.expect("[Page 1   ]")
            term.send("d")
            term.expect("Please select a protocol or hit [A] to abort:")
            term.send("z")
            if Transfer(term, ["rz", "-q"], inbox).start().relay() != 0:
                sys.exit("the ZModem receiver failed")
            term.expect("End of operation...", timeout=15).expect("[Page 1   ]")
            with open(os.path.join(library, "docs", "WELCOME.TXT"), "rb") as f:
                sent = f.read()
            with open(os.path.join(inbox, "WELCOME.TXT"), "rb") as f:
                if f.read() != sent:
                    sys.exit("the downloaded document differs from the sample's")
            term.send("m")
            term.expect("Enter file #(s) or menu option:")
            term.send("q")
            term.expect("Returning to BBS...")
            code = term.wait_exit(10)
        finally:
            term.close()
        if code != 0:
            sys.exit(f"installed door exited with {code}")
        if not os.path.isfile(os.path.join(library, "FOLIVOX.LOG")):
            sys.exit("installed door wrote no log in its directory")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"installed door in {prefix}: title, category menu, list, ZModem download and quit: ok")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/usr")
