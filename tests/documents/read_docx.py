"""Reads a DOCX file with python-docx and prints what the tests check as JSON:
the body in order (paragraphs and tables), the section margins and the
"Normal" style, into the file named by the second argument. Run with Debian's /usr/bin/python3."""
import json
import sys

import docx
from docx.oxml.ns import qn
from docx.table import Table
from docx.text.paragraph import Paragraph


def length(value):
    return None if value is None else int(value)


def run_info(run):
    fonts = run._element.rPr.rFonts if run._element.rPr is not None else None
    return {
        "text": run.text,
        "bold": run.bold,
        "size": None if run.font.size is None else run.font.size.pt,
        "font": run.font.name,
        "east_asia": None if fonts is None else fonts.get(qn("w:eastAsia")),
    }


def paragraph_info(p):
    fmt = p.paragraph_format
    return {
        "kind": "p",
        "text": p.text,
        "alignment": None if p.alignment is None else str(p.alignment).split(" ")[0],
        "left_indent": length(fmt.left_indent),
        "first_line_indent": length(fmt.first_line_indent),
        "page_break_before": bool(fmt.page_break_before),
        "runs": [run_info(r) for r in p.runs],
    }


def table_info(t):
    return {
        "kind": "table",
        "style": t.style.name if t.style is not None else None,
        "alignment": None if t.alignment is None else str(t.alignment).split(" ")[0],
        "rows": len(t.rows),
        "columns": len(t.columns),
        "cells": [[paragraph_info(c.paragraphs[0]) | {"text": c.text} for c in row.cells]
                  for row in t.rows],
    }


def main():
    d = docx.Document(sys.argv[1])
    body = []
    for child in d.element.body.iterchildren():
        if child.tag == qn("w:p"):
            body.append(paragraph_info(Paragraph(child, d)))
        elif child.tag == qn("w:tbl"):
            body.append(table_info(Table(child, d)))
    s = d.sections[0]
    normal = d.styles["Normal"]
    rfonts = normal.element.rPr.rFonts
    out = {
        "body": body,
        "margins": {"top": length(s.top_margin), "bottom": length(s.bottom_margin),
                    "left": length(s.left_margin), "right": length(s.right_margin)},
        "normal": {
            "font": normal.font.name,
            "east_asia": rfonts.get(qn("w:eastAsia")),
            "size": normal.font.size.pt,
            "line_spacing": normal.paragraph_format.line_spacing,
            "space_before": length(normal.paragraph_format.space_before),
            "space_after": length(normal.paragraph_format.space_after),
        },
    }
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False)


main()
