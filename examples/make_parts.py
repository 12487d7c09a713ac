#!/usr/bin/env python3
"""Writes the example parts: a short text cut into three pieces, where every
piece after the first carries a 32-byte header that the join drops. The text
has CR LF line ends, so that every editor on Windows shows its lines."""

import pathlib

TEXT = (
    "seamvol joins numbered part files back into one file.\r\n"
    "Part 1 is copied whole; every later part is copied without\r\n"
    "its first 32 bytes, which hold a header of the splitter.\r\n"
    "If you can read these lines in order, the join worked.\r\n"
)


def header(number: int) -> bytes:
    line = f"[part {number} header]".ljust(30, ".") + "\r\n"
    assert len(line) == 32
    return line.encode()


def main() -> None:
    out = pathlib.Path(__file__).with_name("parts")
    out.mkdir(exist_ok=True)
    data = TEXT.encode()
    cuts = [0, 70, 150, len(data)]
    for number in range(1, 4):
        piece = data[cuts[number - 1] : cuts[number]]
        body = piece if number == 1 else header(number) + piece
        (out / f"DEMO.KR{number}").write_bytes(body)


if __name__ == "__main__":
    main()
