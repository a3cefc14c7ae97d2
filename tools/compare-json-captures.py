#!/usr/bin/env python3
# Compares two tools/capture-check.sh captures whose JSON differs only by the "kind" member: tools/compare-json-captures.py BEFORE AFTER
# Strips the "kind" member from every finding of the after-capture, byte for byte, and compares with before;
# then compares the parsed documents with "kind" removed.
import json, os, re, sys
before, after = sys.argv[1], sys.argv[2]
pat = re.compile(rb',"kind":"([a-z-]+)"\}')
files = sorted(f for f in os.listdir(after) if f.endswith('.json'))
kinds = {}
stripped_total = 0
bad = 0
for f in files:
    a = open(os.path.join(after, f), 'rb').read()
    b = open(os.path.join(before, f), 'rb').read()
    for m in pat.finditer(a):
        kinds[m.group(1).decode()] = kinds.get(m.group(1).decode(), 0) + 1
    s, n = pat.subn(b'}', a)
    stripped_total += n
    if s != b:
        bad += 1
        print('bytes differ after stripping kind:', f)
    # structural: the JSON document is everything before the final "exit N" line
    def doc(x):
        # stderr lines (2>&1) before the document, the document, then "exit N"
        text = x.decode('utf-8', 'surrogateescape')
        body = text[:text.rstrip('\n').rfind('\n')]
        at = body.find('{"findings":')
        if at < 0:
            return body
        return (body[:at], json.loads(body[at:]), text[text.rstrip('\n').rfind('\n'):])
    da, db = doc(a), doc(b)
    if isinstance(da, tuple):
        for finding in da[1]['findings']:
            assert list(finding)[-1] == 'kind', f
            del finding['kind']
    if da != db:
        bad += 1
        print('documents differ without kind:', f)
print(len(files), 'JSON captures;', stripped_total, '"kind" members stripped;', bad, 'differences')
for k in sorted(kinds):
    print(f'  {k}: {kinds[k]}')
