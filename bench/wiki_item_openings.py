#!/usr/bin/env python3
"""Lists whose items open with a line break (a break, blanks then a break,
display maths, a span opening with a break) written to Jira and read back
by our reader, and list items holding maths with line ends written to
DokuWiki and read by the wiki's own parser: how many keep every item.

    PYTHONPATH=build/python .venv/bin/python bench/wiki_item_openings.py
"""
import json
import os
import random
import subprocess

import _velorin

PARSER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dokuwiki_instructions.php")
random.seed(4)
def doc(blocks): return json.dumps({"verodu-api-version":[1,23,1,2],"meta":{},"blocks":blocks})
S=lambda t:{"t":"Str","c":t}; LB={"t":"LineBreak"}; SP={"t":"Space"}
def opener():
    return random.choice([[LB],[SP,LB],[{"t":"Math","c":[{"t":"DisplayMath"},"a"]}],[{"t":"Span","c":[["",[],[]],[LB]]}]])
def count_items(bl):
    n=0
    for b in bl:
        if b["t"] in("BulletList","OrderedList"):
            items=b["c"] if b["t"]=="BulletList" else b["c"][1]
            n+=len(items)
            for it in items: n+=count_items(it)
    return n
ok=tot=0
for k in range(300):
    items=[[{"t":"Plain","c":opener()+[S("w%d"%i)]}] for i in range(3)]
    if k%2: items=[[{"t":"BulletList","c":items}]]
    bl=[{"t":"BulletList","c":items}]
    out=_velorin.convert("json","jira",doc(bl))
    back=json.loads(_velorin.convert("jira","json",out))["blocks"]
    tot+=1; ok+= count_items(back)==count_items(bl)
print("jira lists read back whole:", ok, "/", tot)
# dokuwiki: items with math holding line ends
ok=tot=0; pages=[]
for k in range(100):
    tex=random.choice(["a\\\\\nb","a\r\nb","x\ny\nz","a\rb"])
    kind=random.choice(["DisplayMath","InlineMath"])
    bl=[{"t":"BulletList","c":[[{"t":"Plain","c":[{"t":"Math","c":[{"t":kind},tex]}]}],[{"t":"Plain","c":[S("z")]}]]}]
    pages.append(_velorin.convert("json","dokuwiki",doc(bl)))
for p in pages:
    r=subprocess.run(["php", PARSER],input=p.encode(),capture_output=True)
    names=[i[0] for i in json.loads(r.stdout)]
    tot+=1; ok+= names.count("listitem_open")==2 and "p_open" not in names
print("dokuwiki pages with maths lines in an item, the item whole:", ok, "/", tot)
