#!/usr/bin/python3
"""Reads a window of a running program through AT-SPI, as a screen reader does.

    atspi_probe.py PID TABLE_NAME STATUS_NAME HEADER_NAME [TOGGLE_ROW]

Finds the program with process id PID on the accessibility bus of this D-Bus session, the table
named TABLE_NAME, the text named STATUS_NAME and the check box named HEADER_NAME in it. With TOGGLE_ROW it first runs the
"Toggle" action of that row's check cell (column 0). It prints one JSON document:

    {"table": true, "status": "Status Ready", "header": ["checkable", "indeterminate", ...],
     "rows": [{"name": "Audi", "checkable": true, "checked": false, "actions": ["Toggle"],
     "role": "table cell"}, ...], "toggled": true}

and exits 0; 2 when the program or the table is not found (the document says which).
"""

import json
import sys

import pyatspi


def find(root, match):
    return pyatspi.findDescendant(root, match, True)


def main(argv):
    pid, table_name, status_name, header_name = int(argv[1]), argv[2], argv[3], argv[4]
    toggle_row = int(argv[5]) if len(argv) > 5 else None
    out = {"table": False, "status": None, "header": None, "rows": [], "toggled": False}
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for candidate in desktop:
        if candidate is not None and candidate.get_process_id() == pid:
            app = candidate
            break
    if app is None:
        out["error"] = "no application with process id %d" % pid
        print(json.dumps(out))
        return 2
    table = find(app, lambda a: a is not None and a.name == table_name
                 and a.getRole() == pyatspi.ROLE_TABLE)
    status = find(app, lambda a: a is not None and a.name == status_name
                  and a.getRole() != pyatspi.ROLE_TABLE_CELL)
    header = find(app, lambda a: a is not None and a.name == header_name
                  and a.getRole() == pyatspi.ROLE_CHECK_BOX)
    if header is not None:
        out["header"] = sorted(pyatspi.stateToString(s) for s in header.getState().getStates())
    if status is not None:
        text = status.queryText()
        out["status"] = text.getText(0, text.characterCount)
    if table is None:
        out["error"] = "no table named %r" % table_name
        print(json.dumps(out))
        return 2
    out["table"] = True
    cells = table.queryTable()
    if toggle_row is not None:
        action = cells.getAccessibleAt(toggle_row, 0).queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "Toggle":
                out["toggled"] = bool(action.doAction(i))
    for row in range(cells.nRows):
        cell = cells.getAccessibleAt(row, 0)
        states = cell.getState()
        try:
            action = cell.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            actions = []
        out["rows"].append({"name": cell.name, "role": cell.getRoleName(),
                            "checkable": states.contains(pyatspi.STATE_CHECKABLE),
                            "checked": states.contains(pyatspi.STATE_CHECKED),
                            "actions": actions})
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
