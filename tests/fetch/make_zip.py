"""Makes a zip archive for the fetcher's tests, the way release archives are
made (deflated entries with their Unix modes).

Usage: make_zip.py OUT ENTRY=FILE [ENTRY=FILE ...]

ENTRY is the path stored in the archive, taken as given ("../deno" too);
FILE the content; an ENTRY ending in "/" is a folder and takes no FILE.
"""
import sys
import zipfile


def main():
    out, *entries = sys.argv[1:]
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for spec in entries:
            name, _, source = spec.partition("=")
            info = zipfile.ZipInfo(name, date_time=(2025, 6, 30, 12, 0, 0))
            info.create_system = 3  # Unix, so that the mode below counts
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
                continue
            info.external_attr = 0o100755 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(source, "rb") as f:
                archive.writestr(info, f.read())


if __name__ == "__main__":
    main()
