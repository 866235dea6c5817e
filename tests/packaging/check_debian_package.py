#!/usr/bin/env python3
"""Builds the Debian package of vesmarel-cli with CPack and checks it as a user
would get it: its control fields, its files with their owners and modes, the
tool run from the unpacked package (`dpkg-deb -x`: the package is never
installed on this machine), its copyright file and changelog, and lintian.
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ui'))
from run_ui_tests import Failure, check, check_equal  # noqa: E402

DOC = './usr/share/doc/vesmarel-cli/'

# Every file and folder of the package: (mode, path). Add new files here.
EXPECTED_FILES = [
    ('drwxr-xr-x', './usr/'),
    ('drwxr-xr-x', './usr/bin/'),
    ('-rwxr-xr-x', './usr/bin/vesmarel-cli'),
    ('drwxr-xr-x', './usr/share/'),
    ('drwxr-xr-x', './usr/share/doc/'),
    ('drwxr-xr-x', DOC),
    ('-rw-r--r--', DOC + 'README.md'),
    ('-rw-r--r--', DOC + 'CONTRIBUTING.md'),
    ('drwxr-xr-x', DOC + 'docs/'),
    ('-rw-r--r--', DOC + 'docs/architecture.md'),
    ('-rw-r--r--', DOC + 'docs/building.md'),
    ('-rw-r--r--', DOC + 'docs/cli.md'),
    ('-rw-r--r--', DOC + 'docs/file-safety.md'),
    ('-rw-r--r--', DOC + 'docs/lighting.md'),
    ('-rw-r--r--', DOC + 'docs/performance.md'),
    ('-rw-r--r--', DOC + 'docs/testing.md'),
    ('drwxr-xr-x', DOC + 'docs/images/'),
    ('-rw-r--r--', DOC + 'docs/images/gallery.png'),
    ('-rw-r--r--', DOC + 'docs/images/report.png'),
    ('-rw-r--r--', DOC + 'changelog.gz'),
    ('-rw-r--r--', DOC + 'copyright'),
    ('drwxr-xr-x', './usr/share/man/'),
    ('drwxr-xr-x', './usr/share/man/man1/'),
    ('-rw-r--r--', './usr/share/man/man1/vesmarel-cli.1.gz'),
    ('drwxr-xr-x', './usr/share/bash-completion/'),
    ('drwxr-xr-x', './usr/share/bash-completion/completions/'),
    ('-rw-r--r--', './usr/share/bash-completion/completions/vesmarel-cli'),
    ('drwxr-xr-x', './usr/share/vesmarel/'),
    ('drwxr-xr-x', './usr/share/vesmarel/web/'),
    ('-rw-r--r--', './usr/share/vesmarel/web/index.html'),
]

ROOM_NAMES = ['Entrance Hall', 'Courtyard', 'Gallery', 'Garden', 'Cellar', 'Tower Roof']


def run(*command, expect=0, env=None):
    result = subprocess.run(command, capture_output=True, text=True, timeout=600, env=env)
    if expect is not None and result.returncode != expect:
        raise Failure(f'{" ".join(command)} exited with {result.returncode}:\n{result.stdout}{result.stderr}')
    return result


def build_package(args):
    # As make package builds it, with the browser page that make web makes.
    run(args.cpack, '-G', 'DEB', '--config', args.config, '-B', os.path.join(args.work, 'cpack'),
        env=dict(os.environ, VESMAREL_WEB_PAGE=args.web_page))
    arch = run('dpkg', '--print-architecture').stdout.strip()
    package = os.path.join(args.work, 'cpack', f'vesmarel-cli_{args.version}_{arch}.deb')
    check(os.path.isfile(package), f'cpack did not write {package}')
    return package, arch


def changelog_head(text):
    """The version and the maintainer of the changelog's latest entry."""
    version = re.match(r'vesmarel-cli \(([^)]+)\) ', text)
    signature = re.search(r'^ -- (.+>)  ', text, re.MULTILINE)
    check(version and signature, f'changelog entry not understood:\n{text}')
    return version.group(1), signature.group(1)


def check_control(package, arch, args):
    fields = dict(re.findall(r'^([A-Za-z-]+): (.*)$', run('dpkg-deb', '-f', package).stdout, re.MULTILINE))
    with open(os.path.join(args.source, 'packaging', 'changelog')) as f:
        _, maintainer = changelog_head(f.read())
    for name, value in (('Package', 'vesmarel-cli'), ('Version', args.version), ('Architecture', arch),
                        ('Maintainer', maintainer), ('Section', 'utils'), ('Priority', 'optional'),
                        ('Description', 'relight the rooms of level-editor project files')):
        check_equal(fields.get(name), value, f'control field {name}')
    # dpkg-shlibdeps found the C and C++ run-time libraries, with versions.
    depends = [d.strip() for d in fields.get('Depends', '').split(',')]
    for library in ('libc6', 'libstdc++6'):
        check(any(re.fullmatch(re.escape(library) + r' \(>= [^)]+\)', d) for d in depends),
              f'{library} in Depends: {depends}')
    check(int(fields.get('Installed-Size', '0')) > 0, 'Installed-Size')


def check_file_list(package):
    listing = []
    for line in run('dpkg-deb', '-c', package).stdout.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        check_equal(owner, 'root/root', f'owner of {path}')
        listing.append((mode, path))
    check_equal(sorted(listing, key=lambda entry: entry[1]), sorted(EXPECTED_FILES, key=lambda entry: entry[1]),
                'files of the package')


def check_unpacked_tool(package, args):
    root = os.path.join(args.work, 'root')
    run('dpkg-deb', '-x', package, root)
    tool = os.path.join(root, 'usr', 'bin', 'vesmarel-cli')
    check_equal(run(tool, '--version').stdout.strip(), f'vesmarel-cli {args.version}', 'vesmarel-cli --version')
    example = os.path.join(args.source, 'examples', 'example.prj')
    check('well-formed' in run(tool, 'check', example).stdout, 'check of the example project')
    listing = run(tool, 'list', example).stdout
    check(all(name in listing for name in ROOM_NAMES), f'rooms of the example in:\n{listing}')
    return root


def check_documents(root, args):
    doc = os.path.join(root, DOC)
    with open(os.path.join(args.source, 'README.md'), 'rb') as a, open(os.path.join(doc, 'README.md'), 'rb') as b:
        check(a.read() == b.read(), 'README.md differs from the source')
    # Every document or picture that the installed README links to is there.
    with open(os.path.join(doc, 'README.md'), encoding='utf-8') as f:
        targets = re.findall(r'\]\(([^)#:]+)(?:#[^)]*)?\)', f.read())
    for target in targets:
        check(os.path.exists(os.path.join(doc, target)), f'the README links to {target}, which is not installed')
    with open(os.path.join(doc, 'copyright')) as f:
        copyright_file = f.read()
    check(copyright_file.startswith('Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'),
          'copyright file is not in the machine-readable format')
    check('\nLicense: Expat\n' in copyright_file, 'copyright file names the licence')
    with open(os.path.join(args.source, 'LICENSE')) as f:
        licence = f.read().splitlines()
    holder = next(line for line in licence if line.startswith('Copyright (c) '))[len('Copyright (c) '):]
    check(f'\nCopyright: {holder}\n' in copyright_file, 'copyright holder')
    body = licence[licence.index('Copyright (c) ' + holder) + 2:]
    indented = '\n'.join(' ' + line if line else ' .' for line in body) + '\n'
    check(copyright_file.endswith(indented), 'copyright file holds the whole licence text')
    with gzip.open(os.path.join(doc, 'changelog.gz'), 'rt') as f:
        version, _ = changelog_head(f.read())
    check_equal(version, args.version, 'version of the latest changelog entry')
    with open(args.web_page, 'rb') as a, open(os.path.join(root, 'usr/share/vesmarel/web/index.html'), 'rb') as b:
        check(a.read() == b.read(), 'the page differs from the one given')


def run_lintian(package):
    # Errors fail the test; warnings and information are shown.
    result = run('lintian', '--fail-on', 'error', '--display-level', '>=info', package, expect=None)
    print(result.stdout, end='')
    check(result.returncode == 0, f'lintian reports errors:\n{result.stdout}{result.stderr}')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--cpack', required=True)
    parser.add_argument('--config', required=True, help='CPackConfig.cmake of the build')
    parser.add_argument('--version', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--work', required=True, help='a folder that the test may empty')
    parser.add_argument('--web-page', required=True, help='the browser page to package, or a stand-in')
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        package, arch = build_package(args)
        print(f'{package}: {os.path.getsize(package)} bytes')
        check_control(package, arch, args)
        check_file_list(package)
        root = check_unpacked_tool(package, args)
        check_documents(root, args)
        run_lintian(package)
    except Failure as failure:
        print(f'FAILED: {failure}')
        return 1
    print('the Debian package is sound')
    return 0


if __name__ == '__main__':
    sys.exit(main())
