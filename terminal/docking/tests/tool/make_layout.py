#!/usr/bin/env python3
"""Writes a whole layout file by hand, from the file's format: two base
docks (the top one with a pane, the left one with a split of two panes whose
top edge links to the top dock's slider), a floating tree, a desk list and a
Grids column set, every view open and every node at the rectangle a layout
gives it. Usage: make_layout.py <out> [--cyrillic]"""
import sys
import xml.etree.ElementTree as ET

cyrillic = "--cyrillic" in sys.argv[2:]


def caption(text, ru):
    return ru if cyrillic else text


def rect(parent, name, l, r, t, b):
    ET.SubElement(parent, name, {"left": str(l), "right": str(r), "top": str(t), "bottom": str(b)})


def node(parent, pid, parent_id, style, percent, rect_, sliders=(0, 0, 0, 0), floating=0,
         is_base=0, floating_rect=(0, 0, 0, 0), size=None, visible=1):
    e = ET.SubElement(parent, "VirtualPane", {
        "pane_id": str(pid), "parent_id": str(parent_id), "visible": str(visible),
        "floating": str(floating), "is_base": str(is_base), "style": str(style),
        "docking_style": "2", "type": "1", "percent": "%.4f" % percent})
    s = ET.SubElement(e, "Sliders")
    for i, v in enumerate(sliders):
        ET.SubElement(s, "Slider", {"num": str(i), "value": str(v)})
    rect(e, "RectFloating", *floating_rect)
    l, t, r, b = rect_
    rect(e, "Rect", l, r, t, b)
    cx, cy = size if size else (r - l, b - t)
    ET.SubElement(e, "Size", {"cx": str(cx), "cy": str(cy)})
    return ET.SubElement(e, "Items")


def pane(items, pid, parent_id, tabs):
    e = ET.SubElement(items, "GenericPane", {
        "pane_id": str(pid), "parent_id": str(parent_id), "visible": "1", "style": "0",
        "type": "2", "percent": "1.0000", "pinned": "1"})
    its = ET.SubElement(e, "Items")
    for key, cap in tabs:
        it = ET.SubElement(its, "Item", {
            "key": key, "caption": cap, "bitmap_id": "0", "visible": "1",
            "size_slide_x": "-1", "size_slide_y": "-1"})
        rect(it, "RectFloating", 0, 150, 0, 150)


def slider(items, pid, parent_id, style, before, after):
    e = ET.SubElement(items, "DockSlider", {
        "pane_id": str(pid), "parent_id": str(parent_id), "visible": "1", "style": str(style),
        "type": "4"})
    for name, ids in (("ItemsBefore", before), ("ItemsAfter", after)):
        lst = ET.SubElement(e, name)
        for i, v in enumerate(ids):
            ET.SubElement(lst, "Item", {"num": str(i), "value": str(v)})


root = ET.Element("Root")
v = ET.SubElement(root, "Variables")
ET.SubElement(v, "FirstStart", {"value": "0"})
ET.SubElement(v, "LayoutSaved", {"value": "1"})
desks = ET.SubElement(root, "VirtDesks", {"SelectedTab": "1", "AlignedToTop": "0"})
for name, ident, keys in ((caption("Main tab", "Главная вкладка"), 0, ["PosView", "MoneyViewKey"]),
                          (caption("Quotes", "Котировки"), 1, ["MyFormViewKey#RIZ6#1"])):
    d = ET.SubElement(desks, "VirtDesk", {"TabName": name, "Id": str(ident)})
    for k in keys:
        ET.SubElement(d, "Pane", {"key": k})
ET.SubElement(root, "WindowsState")
grids = ET.SubElement(root, "Grids")
deals = ET.SubElement(grids, "DealFormView")
for pos, (order, visible, width) in enumerate(((2, 1, 80), (0, 1, 120), (1, 0, 60))):
    ET.SubElement(deals, "Column", {"pos": str(pos), "order": str(order), "visible": str(visible),
                                    "width": str(width)})
panes = ET.SubElement(root, "Panes", {"version": "256"})

# Top dock (0): one leaf and its centre-side slider, 800 x 104.
b = ET.SubElement(panes, "BaseDock", {"num": "0"})
top = node(b, 1, 0, 0x20 | 8, 1.0, (0, 0, 800, 104), is_base=1)
leaf = node(top, 20, 1, 0, 1.0, (0, 0, 800, 100), sliders=(0, 22, 0, 0))
pane(leaf, 21, 20, [("PosView", caption("Positions", "Позиции"))])
slider(top, 22, 1, 0x20 | 8, [20], [10])

# The bottom dock (1) and the right dock (3) are empty.
b = ET.SubElement(panes, "BaseDock", {"num": "1"})
node(b, 2, 0, 0x80 | 8, 1.0, (0, 0, 0, 0), is_base=1, size=(50, 75), visible=0)

# Left dock (2): a columns split of two leaves, 204 x 496 below the top dock
# (rectangles are in the frame's client area).
b = ET.SubElement(panes, "BaseDock", {"num": "2"})
left = node(b, 3, 0, 0x10 | 4, 1.0, (0, 104, 204, 600), is_base=1)
split = node(left, 10, 3, 4, 1.0, (0, 104, 200, 600), sliders=(22, 0, 0, 11))
a = node(split, 12, 10, 0, 0.5, (0, 104, 98, 600), sliders=(0, 0, 0, 13))
pane(a, 15, 12, [("MoneyViewKey", caption("Money", "Деньги"))])
slider(split, 13, 10, 4, [12], [14])
c = node(split, 14, 10, 0, 0.5, (102, 104, 200, 600), sliders=(0, 0, 13, 0))
pane(c, 16, 14, [("UpdateViewKey", caption("Update", "Обновления"))])
slider(left, 11, 3, 0x10 | 4, [10], [])

b = ET.SubElement(panes, "BaseDock", {"num": "3"})
node(b, 4, 0, 0x40 | 4, 1.0, (0, 0, 0, 0), is_base=1, size=(50, 75), visible=0)

# One floating tree: a leaf with two tabs in a window at (300, 200, 600, 400).
und = ET.SubElement(panes, "Undocked")
fl = node(und, 30, 0, 0, 1.0, (0, 0, 300, 200), floating=1,
          floating_rect=(300, 600, 200, 400))
pane(fl, 31, 30, [("MyFormViewKey#RIZ6#1", caption("Quotes RIZ6", "Котировки RIZ6")),
                  ("IndexVqnViewKey", caption("Indices", "Индексы"))])

ET.ElementTree(root).write(sys.argv[1], encoding="utf-8", xml_declaration=False)
