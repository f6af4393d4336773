"""dbusmock template: a file manager that takes ShowItems and does nothing
else; the test reads the calls from the mock's call log."""

BUS_NAME = "org.freedesktop.FileManager1"
MAIN_OBJ = "/org/freedesktop/FileManager1"
MAIN_IFACE = "org.freedesktop.FileManager1"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ("ShowItems", "ass", "", ""),
        ("ShowFolders", "ass", "", ""),
    ])
