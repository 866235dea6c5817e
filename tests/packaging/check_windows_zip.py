#!/usr/bin/env python3
"""Packs the Windows zip twice and checks it as a Windows user would meet it.

The two packings, the second in another time zone and with another umask,
must give the same bytes. The zip is unpacked with unzip into --work; its
folder must hold exactly the programs (stripped, with their version blocks and
manifests), README.txt and LICENSE.txt (CR LF line endings, Windows-1252 text)
and the example project. Then, under Xvfb and a fresh Wine prefix, the
unpacked vesmarel-cli.exe checks and lists the example project, and the
unpacked vesmarel.exe starts and is cancelled at its open chooser.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ui'))
from run_ui_tests import IDCANCEL, OPEN, Desktop, Failure, check, check_equal, windows_path  # noqa: E402

ROOM_NAMES = ['Entrance Hall', 'Courtyard', 'Gallery', 'Garden', 'Cellar', 'Tower Roof']
PROGRAMS = ['vesmarel.exe', 'vesmarel-cli.exe']
TEXTS = ['README.txt', 'LICENSE.txt']
FILES = sorted(PROGRAMS + TEXTS + ['example.prj'])
GREEK_NAME = '\u03a9\u03bc\u03ad\u03b3\u03b1.prj'


def pack(args, output, **environment):
    """Runs the packing script as `make dist` does, with `environment` added."""
    env = dict(os.environ, **environment)
    umask = env.pop('UMASK', None)
    command = [args.make_zip, output, args.version, args.source, args.app, args.cli, args.strip]
    if umask:
        command = ['sh', '-c', f'umask {umask} && exec "$@"', 'sh'] + command
    subprocess.run(command, env=env, check=True, timeout=300)
    with open(output, 'rb') as f:
        return f.read()


def source_date(args):
    return int(subprocess.run(['git', '-C', args.source, 'log', '-1', '--format=%ct'], capture_output=True,
                              text=True, check=True).stdout)


def check_archive(path, folder, epoch):
    with zipfile.ZipFile(path) as archive:
        entries = archive.infolist()
    check_equal([e.filename for e in entries], [folder + '/'] + [f'{folder}/{name}' for name in FILES],
                'entries of the zip, in order')
    # DOS dates count in 2-second steps; zip rounds an odd second up.
    expected = time.gmtime(epoch + epoch % 2)[:6]
    for entry in entries:
        check_equal(entry.date_time, expected, f'date of {entry.filename}')
        check_equal(entry.extra, b'', f'extra fields of {entry.filename}')


def pe_header(path):
    """(time stamp, symbol count, section names) of a program."""
    with open(path, 'rb') as f:
        data = f.read()
    (pe,) = struct.unpack_from('<I', data, 0x3C)
    check(data[pe:pe + 4] == b'PE\0\0', f'{path} is not a Windows program')
    sections, stamp, symbols_at, symbols, optional_size = struct.unpack_from('<HIIIH', data, pe + 6)
    table = pe + 24 + optional_size
    names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b'\0').decode() for i in range(sections)]
    # A name longer than 8 characters is "/n": offset n in the string table
    # that follows the symbols.
    strings = symbols_at + 18 * symbols
    for i, name in enumerate(names):
        if name.startswith('/'):
            start = strings + int(name[1:])
            names[i] = data[start:data.index(b'\0', start)].decode()
    return stamp, symbols, names


def check_program_file(path, built, epoch):
    stamp, symbols, sections = pe_header(path)
    name = os.path.basename(path)
    check_equal(symbols, 0, f'symbols in {name}')
    check(not any(s.startswith('.debug') for s in sections), f'{name} keeps debug sections: {sections}')
    check(os.path.getsize(path) < os.path.getsize(built), f'{name} is no smaller than the built program')
    check_equal(stamp, epoch, f'time stamp in the header of {name}')


def check_text(path, expected_lines):
    with open(path, 'rb') as f:
        data = f.read()
    name = os.path.basename(path)
    check(data.endswith(b'\r\n'), f'{name} does not end with CR LF')
    check(data.count(b'\n') == data.count(b'\r\n') == data.count(b'\r'), f'{name} has a line end other than CR LF')
    try:
        text = data.decode('cp1252')
    except UnicodeDecodeError as error:
        raise Failure(f'{name} is not Windows-1252 text: {error}')
    check(all(c >= ' ' for c in text.replace('\r\n', '')), f'{name} holds control characters')
    check_equal(text.split('\r\n')[:-1], expected_lines, f'lines of {name}')


def readme_lines(args):
    with open(os.path.join(args.source, 'packaging', 'README-windows.txt')) as f:
        return f.read().replace('@VERSION@', args.version).splitlines()


def licence_lines(args):
    with open(os.path.join(args.source, 'LICENSE')) as f:
        return f.read().splitlines()


def check_folder(args, folder, epoch):
    check_equal(sorted(os.listdir(folder)), FILES, 'files in the unpacked folder')
    with open(os.path.join(folder, 'example.prj'), 'rb') as a, \
            open(os.path.join(args.source, 'examples', 'example.prj'), 'rb') as b:
        check(a.read() == b.read(), 'example.prj differs from examples/example.prj')
    check_text(os.path.join(folder, 'README.txt'), readme_lines(args))
    check_text(os.path.join(folder, 'LICENSE.txt'), licence_lines(args))
    for program, built in zip(PROGRAMS, (args.app, args.cli)):
        check_program_file(os.path.join(folder, program), built, epoch)


class WineUser:
    """Runs the unpacked programs as a user would, in a fresh Wine prefix."""

    def __init__(self, args, desktop, folder):
        self.args = args
        self.desktop = desktop
        self.folder = folder

    def run(self, *command):
        """Runs a program in the unpacked folder: (exit code, output)."""
        with tempfile.TemporaryFile() as out:
            result = subprocess.run([self.args.wine_run, self.desktop.prefix, *command], cwd=self.folder,
                                    env=self.desktop.env, stdout=out, stderr=subprocess.STDOUT, timeout=120)
            out.seek(0)
            return result.returncode, out.read().decode(errors='replace').replace('\r\n', '\n')

    def version_block(self, program):
        code, output = self.run(self.args.version_info, windows_path(os.path.join(self.folder, program)))
        check_equal(code, 0, f'version_info {program}:\n{output}')
        head, manifest = output.split('manifest\n', 1)
        fixed, strings = None, {}
        for line in head.splitlines():
            kind, value = line.split(' ', 1)
            if kind == 'fixed':
                fixed = tuple(value.split())
            else:
                name, text = value.split('\t', 1)
                strings[name] = text
        return fixed, strings, ElementTree.fromstring(manifest.strip())

    def check_version_blocks(self):
        version = self.args.version
        numbers = '.'.join((version.split('.') + ['0'] * 4)[:4])
        fixed, strings, manifest = self.version_block('vesmarel.exe')
        check_equal(fixed, ('1.0.0.0', '1.0.0.0'), 'numeric versions of vesmarel.exe')
        check_equal(strings, {'Comments': '', 'CompanyName': '', 'FileDescription': 'Vesmarel',
                              'FileVersion': version, 'InternalName': 'Vesmarel', 'LegalTrademarks': '',
                              'PrivateBuild': '', 'ProductName': 'Vesmarel', 'ProductVersion': version,
                              'SpecialBuild': ''}, 'version strings of vesmarel.exe')
        check_equal(self.identity_version(manifest), numbers, 'manifest version of vesmarel.exe')

        fixed, strings, manifest = self.version_block('vesmarel-cli.exe')
        check_equal(fixed, (numbers, numbers), 'numeric versions of vesmarel-cli.exe')
        copyright_line = next(line for line in licence_lines(self.args) if line.startswith('Copyright'))
        check_equal(strings, {'FileDescription': 'Vesmarel command-line tool', 'FileVersion': version,
                              'InternalName': 'vesmarel-cli', 'LegalCopyright': copyright_line,
                              'OriginalFilename': 'vesmarel-cli.exe', 'ProductName': 'Vesmarel',
                              'ProductVersion': version}, 'version strings of vesmarel-cli.exe')
        check_equal(self.identity_version(manifest), numbers, 'manifest version of vesmarel-cli.exe')
        settings = {element.tag.split('}')[1]: element.text for element in manifest.iter()
                    if element.tag.endswith(('}activeCodePage', '}longPathAware'))}
        check_equal(settings, {'activeCodePage': 'UTF-8', 'longPathAware': 'true'},
                    'settings in the manifest of vesmarel-cli.exe')

    @staticmethod
    def identity_version(manifest):
        return manifest.find('{urn:schemas-microsoft-com:asm.v1}assemblyIdentity').get('version')

    def check_command_line_tool(self):
        code, output = self.run('vesmarel-cli.exe', 'check', 'example.prj')
        check(code == 0 and 'well-formed' in output, f'vesmarel-cli check example.prj ({code}):\n{output}')
        code, output = self.run('vesmarel-cli.exe', 'list', 'example.prj')
        check(code == 0 and all(name in output for name in ROOM_NAMES),
              f'vesmarel-cli list example.prj ({code}):\n{output}')
        # Greek is not in the Windows-1252 code page: only the manifest's UTF-8
        # code page lets the name through.
        greek = os.path.join(self.folder, GREEK_NAME)
        shutil.copy(os.path.join(self.folder, 'example.prj'), greek)
        try:
            code, output = self.run('vesmarel-cli.exe', 'check', GREEK_NAME)
        finally:
            os.remove(greek)
        check(code == 0 and GREEK_NAME in output and 'well-formed' in output,
              f'vesmarel-cli check {GREEK_NAME} ({code}):\n{output}')

    def check_dialog_program(self):
        log = os.path.join(self.args.work, 'vesmarel.log')
        app = self.desktop.launch(os.path.join(self.folder, 'vesmarel.exe'), self.folder, log)
        try:
            self.desktop.wine(self.args.driver, 'wait', OPEN)
            self.desktop.wine(self.args.driver, 'press', OPEN, str(IDCANCEL))
            check_equal(app.wait(timeout=60), 0, 'exit code of vesmarel.exe')
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
        check_equal(sorted(os.listdir(self.folder)), FILES, 'files after cancelling the open chooser')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ('make-zip', 'version', 'source', 'app', 'cli', 'strip', 'wine-run', 'driver', 'version-info'):
        parser.add_argument('--' + name, required=True)
    parser.add_argument('--work', required=True, help='a folder that the test may empty')
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    folder_name = f'vesmarel-{args.version}'
    zip_name = f'{folder_name}-win32.zip'
    desktop = None
    try:
        first = pack(args, os.path.join(args.work, 'first', zip_name))
        second = pack(args, os.path.join(args.work, 'second', zip_name), TZ='XST-13', UMASK='077')
        check(first == second, 'packing twice gave different zips')
        print(f'{zip_name}: {len(first)} bytes, the same when packed twice')
        epoch = source_date(args)
        check_archive(os.path.join(args.work, 'first', zip_name), folder_name, epoch)
        # A date of the other parity, given as SOURCE_DATE_EPOCH.
        other = os.path.join(args.work, 'other-date', zip_name)
        pack(args, other, SOURCE_DATE_EPOCH=str(epoch ^ 1))
        check_archive(other, folder_name, epoch ^ 1)

        unpacked = os.path.join(args.work, 'unpacked')
        subprocess.run(['unzip', '-q', os.path.join(args.work, 'first', zip_name), '-d', unpacked], check=True)
        check_equal(os.listdir(unpacked), [folder_name], 'top-level folders of the zip')
        folder = os.path.join(unpacked, folder_name)
        check_folder(args, folder, epoch)

        desktop = Desktop(args.wine_run, args.work)
        # Wine passes arguments on from the locale's encoding.
        desktop.env['LC_ALL'] = 'C.UTF-8'
        desktop.start()
        user = WineUser(args, desktop, folder)
        user.check_version_blocks()
        user.check_command_line_tool()
        user.check_dialog_program()
    except Failure as failure:
        print(f'FAILED: {failure}')
        return 1
    finally:
        if desktop:
            desktop.stop()
    print('the Windows zip is sound')
    return 0


if __name__ == '__main__':
    sys.exit(main())
