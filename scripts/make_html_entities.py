#!/usr/bin/python3
"""Writes src/ai/extract/html_entities.inc: the HTML named character
references (the WHATWG list, as Python's standard library carries it),
sorted by name for a binary search. Run again only if the list changes."""
import html.entities
import pathlib

def c_text(s):
    return '"' + ''.join('\\x%02x' % b for b in s.encode('utf-8')) + '"'

names = sorted(html.entities.html5, key=lambda n: n.encode())
legacy = [n for n in names if not n.endswith(';')]
lines = [
    '// Made by scripts/make_html_entities.py; do not edit.',
    '// Names without "&", sorted bytewise; the ones without ";" are the legacy',
    '// names a page may write without it.',
    'constexpr size_t kLongestEntityName = %d;' % max(len(n) for n in names),
    'constexpr size_t kLongestLegacyName = %d;' % max(len(n) for n in legacy),
    'constexpr NamedReference kNamedReferences[] = {',
]
lines += ['    {"%s", %s},' % (n, c_text(html.entities.html5[n])) for n in names]
lines.append('};')
out = pathlib.Path(__file__).resolve().parent.parent / 'src/ai/extract/html_entities.inc'
out.write_text('\n'.join(lines) + '\n')
