#!/usr/bin/env python3
"""End-to-end tests of vesmarel.exe, used as a user would use it.

Starts its own Xvfb on a free display and its own Wine prefix (in --work),
runs the real program there, works its windows from outside with ui_driver.exe,
and compares every saved project byte for byte with what `vesmarel-cli light`
writes for the same rooms and options. Screenshots of the main dialog and the
About box of every run are kept in --work/screenshots. Stops everything it
started: the program's processes by id, the prefix's wineserver, and Xvfb.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback


def read_resource_header(path):
    """The numbers and texts that ui/resource.h defines, by name."""
    names = {}
    with open(path) as f:
        for line in f:
            found = re.match(r'#define\s+(\w+)\s+(0x[0-9A-Fa-f]+|\d+|"[^"]*")\s*$', line)
            if found:
                value = found.group(2)
                names[found.group(1)] = value[1:-1] if value.startswith('"') else int(value, 0)
    return names


RESOURCES = read_resource_header(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ui',
                                              'resource.h'))
MAIN = RESOURCES['VESMAREL_DIALOG_CAPTION']
ABOUT = RESOURCES['ABOUTBOX_CAPTION']
PROGRESS = RESOURCES['PROGRESS_CAPTION']
OPEN = 'Open project'
SAVE = 'Save project'
APP_NAME = 'vesmarel'  # captions the program's own message boxes

IDOK, IDCANCEL, IDYES = 1, 2, 6
ROOM_LIST, UPDATE_OUTSIDE, LIGHT_STATICS = (RESOURCES[name]
                                            for name in ('IDC_ROOM_LIST', 'IDC_UPDATE_OUTSIDE', 'IDC_LIGHT_STATICS'))
PROGRESS_TEXT, PROGRESS_BAR = RESOURCES['IDC_PROGRESS_TEXT'], RESOURCES['IDC_PROGRESS_BAR']
ABOUT_COMMAND = RESOURCES['IDM_ABOUTBOX']
VK_RETURN, VK_ESCAPE, VK_SPACE, VK_UP, VK_APPS, VK_F1 = 0x0D, 0x1B, 0x20, 0x26, 0x5D, 0x70
SC_CLOSE = 0xF060
# The progress window's text, as the command line's progress line words it.
PROGRESS_WORDS = r'room [1-{rooms}] of {rooms}, [0-9]+ % of [0-9,]+ statics(, about [0-9]+ (s|min) left)?'


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    check(actual == expected, f'{what}: expected {expected!r}, got {actual!r}')


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class Desktop:
    """Xvfb on a free display and a Wine prefix that shows every window on a
    1024 x 768 virtual desktop (so Wine draws the captions itself)."""

    def __init__(self, wine_run, work):
        self.wine_run = wine_run
        self.prefix = os.path.join(work, 'wineprefix')
        self.xvfb = None
        self.env = dict(os.environ)

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        check(display, 'Xvfb did not start')
        self.env['DISPLAY'] = ':' + display
        # A fresh prefix can take a minute to set up.
        self.wine('wineboot', '-i', timeout=300)
        self.wine('reg', 'add', r'HKCU\Software\Wine\Explorer', '/v', 'Desktop', '/d', 'Default', '/f')
        self.wine('reg', 'add', r'HKCU\Software\Wine\Explorer\Desktops', '/v', 'Default', '/d', '1024x768', '/f')
        # The desktop that wineboot opened has no such size: start afresh.
        subprocess.run([self.wine_run, self.prefix, '--stop'], env=self.env, timeout=120)
        # A wineserver left to end by itself once a test's programs have
        # ended can be going away as the next test starts one, which then
        # fails with "wine client error"; this one stays until stop().
        subprocess.run([self.wine_run, self.prefix, '--keep-server'], env=self.env, timeout=120, check=True)

    def stop(self):
        subprocess.run([self.wine_run, self.prefix, '--stop'], env=self.env, timeout=120)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=30)

    def wine(self, *args, timeout=120):
        # Output goes through files, not pipes: Wine's helper processes that
        # a command starts outlive it and would hold a pipe open.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([self.wine_run, self.prefix, *args], env=self.env, timeout=timeout,
                                    stdout=out, stderr=err)
            out.seek(0)
            err.seek(0)
            stdout = out.read().decode(errors='replace')
            stderr = err.read().decode(errors='replace')
        if result.returncode != 0:
            raise Failure(f'{" ".join(args)} failed ({result.returncode}): {stderr.strip()}')
        return stdout

    def launch(self, exe, cwd, log):
        with open(log, 'wb') as out:
            return subprocess.Popen([self.wine_run, self.prefix, exe], env=self.env, cwd=cwd, stdout=out,
                                    stderr=subprocess.STDOUT)

    def screenshot(self, path):
        subprocess.run(['/usr/bin/import', '-window', 'root', path], env=self.env, check=True, timeout=60)


class Suite:
    def __init__(self, args, desktop):
        self.args = args
        self.desktop = desktop
        self.work = args.work
        self.projects = os.path.join(self.work, 'projects')
        self.screenshots = os.path.join(self.work, 'screenshots')
        self.expected_dir = os.path.join(self.work, 'expected')
        self.app = None
        self.current = ''
        self.shot = 0

    # --- helpers -----------------------------------------------------------

    def drive(self, *args):
        return self.desktop.wine(self.args.driver, *[str(a) for a in args])

    def screenshot(self, what):
        self.shot += 1
        path = os.path.join(self.screenshots, f'{self.current}-{self.shot}-{what}.png')
        self.desktop.screenshot(path)
        return path

    def project(self, name):
        return os.path.join(self.projects, name)

    def target(self, name):
        return os.path.join(self.test_dir, name)

    def start(self):
        self.app = self.desktop.launch(self.args.app, self.test_dir, self.test_dir + '.log')

    def ended(self, timeout=60):
        """Waits for the program to end and checks that it ended cleanly."""
        try:
            code = self.app.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure('vesmarel.exe is still running')
        check_equal(code, 0, 'exit code of vesmarel.exe')

    def kill_app(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()

    def open_project(self, name):
        self.start()
        self.drive('choose', OPEN, windows_path(self.project(name)))
        self.drive('wait', MAIN)

    def room_list(self):
        rows = [line.split('\t', 1) for line in self.drive('list', MAIN, ROOM_LIST).splitlines()]
        return [(int(selected), text) for selected, text in rows]

    def controls(self, caption):
        """(id, class, visibility, check state, text) of each control."""
        rows = [line.split('\t', 4) for line in self.drive('children', caption).splitlines()]
        return [(int(ident), cls, visible, state, text) for ident, cls, visible, state, text in rows]

    def control(self, caption, ident):
        matches = [c for c in self.controls(caption) if c[0] == ident]
        check(matches, f'no control {ident} in "{caption}"')
        return matches[0]

    def check_boxes(self):
        return {ident: int(self.control(MAIN, ident)[3]) for ident in (LIGHT_STATICS, UPDATE_OUTSIDE)}

    def message_text(self, caption):
        return ' '.join(text for _, cls, _, _, text in self.controls(caption) if cls == 'Static' and text)

    def expected(self, source, rooms, statics=True, outside=False):
        """What vesmarel-cli writes for these rooms and options."""
        name = hashlib.sha1(f'{source}|{rooms}|{statics}|{outside}'.encode()).hexdigest()[:12] + '.prj'
        out = os.path.join(self.expected_dir, name)
        command = [self.args.cli, 'light', windows_path(source), '-o', windows_path(out),
                   '--rooms', ','.join(str(r) for r in rooms)]
        if not statics:
            command.append('--no-statics')
        if outside:
            command.append('--update-outside')
        self.desktop.wine(*command)
        return out

    def check_same_file(self, actual, expected):
        check(os.path.exists(actual), f'{actual} was not written')
        with open(actual, 'rb') as a, open(expected, 'rb') as e:
            check(a.read() == e.read(), f'{os.path.basename(actual)} differs from vesmarel-cli\'s {expected}')

    def folder_state(self):
        state = {}
        for folder in (self.test_dir, self.projects):
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), 'rb') as f:
                    state[os.path.join(folder, name)] = hashlib.sha256(f.read()).hexdigest()
        return state

    # --- the tests -----------------------------------------------------------

    def test_cancel_at_open_chooser(self):
        before = self.folder_state()
        self.start()
        self.drive('wait', OPEN)
        check_equal(self.drive('filters', OPEN).splitlines(), ['Project files', 'All files'], 'file types')
        check_equal(self.control(OPEN, 1040)[2], 'hidden', 'the read-only box')
        self.drive('press', OPEN, IDCANCEL)
        self.ended()
        check_equal(self.folder_state(), before, 'files after cancelling the open chooser')

    def test_rooms_and_options_at_start(self):
        self.open_project('rooms.prj')
        self.screenshot('main')
        check_equal(self.room_list(), [(1, 'Hall'), (0, '<empty>'), (1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' * 3 + 'AB'),
                                       (1, ''), (1, 'Cellar')], 'room list')
        check_equal(self.check_boxes(), {LIGHT_STATICS: 1, UPDATE_OUTSIDE: 0}, 'check boxes')
        check_equal([self.control(MAIN, i)[4] for i in (IDOK, IDCANCEL)], ['OK', 'Cancel'], 'buttons')
        before = self.folder_state()
        self.drive('syscommand', MAIN, SC_CLOSE)  # the close box
        self.ended()
        check_equal(self.folder_state(), before, 'files after the close box')

    def open_about_from_system_menu(self):
        # Alt+Space opens the system menu; the About item is its last entry.
        self.drive('alt-key', MAIN, VK_SPACE)
        self.drive('key', MAIN, VK_UP)
        self.screenshot('system-menu')
        self.drive('key', MAIN, VK_RETURN)

    def test_about_box(self):
        self.open_project('rooms.prj')
        openers = (self.open_about_from_system_menu, lambda: self.drive('syscommand', MAIN, ABOUT_COMMAND),
                   lambda: self.drive('syscommand', MAIN, ABOUT_COMMAND | 0xF))  # the low four bits do not count
        closers = (('press', ABOUT, IDOK), ('key', ABOUT, VK_ESCAPE), ('key', ABOUT, VK_RETURN))
        for open_about, close in zip(openers, closers):
            open_about()
            self.drive('wait', ABOUT)
            self.screenshot('about')
            texts = [(cls, text) for _, cls, _, _, text in self.controls(ABOUT)]
            check(('Static', 'Vesmarel Version 1.0') in texts, f'version line in {texts}')
            check(('Button', 'OK') in texts, f'OK button in {texts}')
            self.drive(*close)
            self.drive('gone', ABOUT)
        # The main dialog is back as it was.
        check_equal(self.room_list()[0], (1, 'Hall'), 'first room after the About box')
        self.drive('key', MAIN, VK_ESCAPE)
        self.ended()

    def test_ok_with_default_options(self):
        self.open_project('rooms.prj')
        self.screenshot('main')
        self.drive('press', MAIN, IDOK)
        self.drive('wait', SAVE)
        check_equal(self.drive('filters', SAVE).splitlines(), ['Project files', 'All files'], 'file types')
        self.drive('choose', SAVE, windows_path(self.target('lit')))  # the chooser adds ".prj"
        self.ended()
        self.check_same_file(self.target('lit.prj'), self.expected(self.project('rooms.prj'), [0, 2, 3, 4]))

    def test_ok_with_update_outside_rooms(self):
        self.open_project('outside.prj')
        self.drive('press', MAIN, UPDATE_OUTSIDE)
        check_equal(self.check_boxes(), {LIGHT_STATICS: 1, UPDATE_OUTSIDE: 1}, 'check boxes')
        self.screenshot('main')
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(self.target('lit.prj')))
        self.ended()
        self.check_same_file(self.target('lit.prj'),
                             self.expected(self.project('outside.prj'), [0, 1, 3, 4, 5], outside=True))

    def test_ok_with_rooms_deselected(self):
        self.open_project('rooms.prj')
        for index in (0, 1, 4):  # Hall and Cellar off, the empty slot on
            self.drive('click-item', MAIN, ROOM_LIST, index)
        check_equal([selected for selected, _ in self.room_list()], [0, 1, 1, 1, 0], 'selection')
        self.screenshot('main')
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(self.target('lit.prj')))
        self.ended()
        self.check_same_file(self.target('lit.prj'), self.expected(self.project('rooms.prj'), [1, 2, 3]))

    def test_ok_with_both_options_cleared(self):
        self.open_project('outside.prj')
        self.drive('press', MAIN, LIGHT_STATICS)
        check_equal(self.check_boxes(), {LIGHT_STATICS: 0, UPDATE_OUTSIDE: 0}, 'check boxes')
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(self.target('same.prj')))
        self.ended()
        self.check_same_file(self.target('same.prj'),
                             self.expected(self.project('outside.prj'), [0, 1, 3, 4, 5], statics=False))
        self.check_same_file(self.target('same.prj'), self.project('outside.prj'))

    def change(self, steps):
        """Clicks list entries (numbers) and buttons (('press', id)) of the main dialog."""
        for step in steps:
            if isinstance(step, int):
                self.drive('click-item', MAIN, ROOM_LIST, step)
            else:
                self.drive('press', MAIN, step[1])

    def test_second_ok_after_cancelled_save(self):
        # outside.prj: Hall, Yard (outside), <empty>, Garden (outside), Roof
        # (outside), Cellar. Each row: the changes before the first OK, whose
        # save is cancelled; the changes before the second OK, whose save is
        # kept; what vesmarel-cli must have written the same: the rooms and
        # Update Outside Rooms. The second OK lights the project as loaded.
        outside = ('press', UPDATE_OUTSIDE)
        rows = (
            ('nothing changed', [outside], [], [0, 1, 3, 4, 5], True),
            # Had Yard kept its lit statics, or Garden and Roof the outside
            # light it gave them, the file would be that of --rooms 0,1,3,4,5.
            ('a room deselected', [outside], [1], [0, 3, 4, 5], True),
            # Garden becomes the source: the light Yard gave on the first OK
            # is gone.
            ('other rooms', [outside, 3, 4], [0, 1, 3, 4, 5], [3, 4], True),
            ('option cleared', [outside], [outside], [0, 1, 3, 4, 5], False),
        )
        for name, first, second, rooms, update_outside in rows:
            self.open_project('outside.prj')
            self.change(first)
            self.drive('press', MAIN, IDOK)
            self.drive('press', SAVE, IDCANCEL)
            self.drive('gone', SAVE)
            self.change(second)
            check_equal(self.selected_rooms(), rooms, f'{name}: selection')
            self.screenshot('main')
            target = self.target(name.replace(' ', '-') + '.prj')
            with open(target, 'wb') as f:
                f.write(b'replace me')
            self.drive('press', MAIN, IDOK)
            self.drive('choose', SAVE, windows_path(target))
            self.drive('press', SAVE, IDYES)  # the chooser asks before replacing a file
            self.ended()
            self.check_same_file(target, self.expected(self.project('outside.prj'), rooms, outside=update_outside))

    def selected_rooms(self):
        return [i for i, (selected, _) in enumerate(self.room_list()) if selected]

    def selected_rooms_become(self, expected, what):
        """Waits for the selection that a typed key makes: the key goes
        through the program's input queue, which it reads after the driver's
        own questions."""
        for _ in range(10):
            if self.selected_rooms() == expected:
                return
        check_equal(self.selected_rooms(), expected, what)

    # many.prj: 250 slots, every tenth empty, every seventh room outside.
    MANY_ROOMS = [i for i in range(250) if i % 10 != 9]
    MANY_OUTSIDE = [i for i in MANY_ROOMS if i % 7 == 3]

    def check_list_at_top(self, what):
        check_equal(self.drive('top', MAIN, ROOM_LIST).strip(), '0', f'the first entry shown {what}')

    def test_long_list_opens_at_the_top(self):
        self.open_project('many.prj')
        self.screenshot('main')
        self.check_list_at_top('at the start')
        check_equal(self.selected_rooms(), self.MANY_ROOMS, 'rooms selected at the start')
        self.drive('press', MAIN, IDCANCEL)
        self.ended()

    def choose_from_list_menu(self, key, screenshot=False):
        """Right-clicks an entry of the room list and types the letter of an item of its menu."""
        self.drive('right-click-item', MAIN, ROOM_LIST, 2)
        if screenshot:
            self.screenshot('menu')
        self.drive('menu-key', MAIN, ord(key))

    def test_list_menu(self):
        self.open_project('many.prj')
        for key, expected, what in (('N', [], 'Select none'), ('O', self.MANY_OUTSIDE, 'Select outside rooms'),
                                    ('A', self.MANY_ROOMS, 'Select all')):
            self.choose_from_list_menu(key, screenshot=key == 'N')
            check_equal(self.selected_rooms(), expected, f'rooms after {what}')
            self.check_list_at_top(f'after {what}')
        # What is selected is what is lit: the outside rooms alone.
        self.choose_from_list_menu('O')
        self.drive('press', MAIN, UPDATE_OUTSIDE)
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(self.target('lit.prj')))
        self.ended()
        self.check_same_file(self.target('lit.prj'),
                             self.expected(self.project('many.prj'), self.MANY_OUTSIDE, outside=True))

    def test_keys_in_the_list(self):
        self.open_project('many.prj')
        self.choose_from_list_menu('N')
        self.drive('click-item', MAIN, ROOM_LIST, 5)  # gives the list the focus
        check_equal(self.selected_rooms(), [5], 'rooms after a click')
        self.drive('ctrl-key', MAIN, ord('A'))
        self.selected_rooms_become(self.MANY_ROOMS, 'rooms after Ctrl+A')
        self.check_list_at_top('after Ctrl+A')
        # The menu key opens the list's menu too.
        self.drive('key-for-menu', MAIN, VK_APPS)
        self.screenshot('menu')
        self.drive('menu-key', MAIN, ord('N'))
        check_equal(self.selected_rooms(), [], 'rooms after Select none from the menu key')
        self.drive('press', MAIN, IDCANCEL)
        self.ended()

    def check_progress_window(self, rooms):
        """The progress window over the main dialog, while the lighting runs."""
        check_equal(self.drive('owner', PROGRESS).strip(), MAIN, 'owner of the progress window')
        controls = {ident: rest for ident, *rest in self.controls(PROGRESS)}
        check_equal(sorted(controls), sorted([PROGRESS_TEXT, PROGRESS_BAR, IDCANCEL]), 'controls')
        text = controls[PROGRESS_TEXT][3]
        check(re.fullmatch(PROGRESS_WORDS.format(rooms=rooms), text), f'progress text: {text!r}')
        cls, visible, position, _ = controls[PROGRESS_BAR]
        check_equal((cls, visible), ('msctls_progress32', 'visible'), 'progress bar')
        check(0 <= int(position) <= 1000, f'progress bar position {position}')
        check_equal(controls[IDCANCEL][:2] + [controls[IDCANCEL][3]], ['Button', 'visible', 'Cancel'], 'Cancel button')

    def test_long_lighting_cancelled(self):
        # Yard and Garden are outside rooms; the four heavy rooms take seconds
        # to light. Each OK lights all six with Yard as the outside-light
        # source, and is cancelled in one of three ways.
        self.open_project('heavy.prj')
        self.drive('press', MAIN, UPDATE_OUTSIDE)
        cancellers = (lambda: self.drive('press', PROGRESS, IDCANCEL), lambda: self.drive('key', PROGRESS, VK_ESCAPE),
                      lambda: self.drive('syscommand', PROGRESS, SC_CLOSE))
        for first, cancel in zip((True, False, False), cancellers):
            self.drive('press', MAIN, IDOK)
            self.drive('wait', PROGRESS)
            if first:
                self.screenshot('progress')
                self.check_progress_window(6)
            cancel()
            self.drive('gone', PROGRESS)
        rooms = ['Yard', 'Garden'] + [f'Heavy {n}' for n in range(1, 5)]
        check_equal(self.room_list(), [(1, name) for name in rooms], 'rooms after Cancel')
        check_equal(self.check_boxes(), {LIGHT_STATICS: 1, UPDATE_OUTSIDE: 1}, 'check boxes after Cancel')
        # Garden alone: had a cancelled OK left the outside light captured from
        # Yard, or Garden lit, Garden would receive Yard's light instead of
        # being the source, and the other rooms would not be as they were.
        for index in (0, 2, 3, 4, 5):
            self.drive('click-item', MAIN, ROOM_LIST, index)
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(self.target('lit.prj')))
        self.ended()
        self.check_same_file(self.target('lit.prj'), self.expected(self.project('heavy.prj'), [1], outside=True))

    def time_left_shown(self):
        """Reads the progress window until it gives the time left; the
        lighting takes long enough for the window to show it for seconds."""
        text = ''
        while 'left' not in text:
            text = self.control(PROGRESS, PROGRESS_TEXT)[4]
        self.screenshot('progress-time-left')
        check(re.fullmatch(PROGRESS_WORDS.format(rooms=3), text) and ', about ' in text, f'progress text: {text!r}')

    def test_long_lighting_to_the_end(self):
        self.open_project('long.prj')
        self.drive('press', MAIN, UPDATE_OUTSIDE)
        self.drive('press', MAIN, IDOK)
        self.drive('wait', PROGRESS)
        self.screenshot('progress')
        self.check_progress_window(3)
        self.time_left_shown()
        self.drive('gone', PROGRESS, 100)  # within the driver's time-out of 120 s
        self.drive('choose', SAVE, windows_path(self.target('lit.prj')))
        self.ended()
        self.check_same_file(self.target('lit.prj'),
                             self.expected(self.project('long.prj'), [0, 1, 2], outside=True))

    def test_cancel_after_cancelled_save(self):
        self.open_project('rooms.prj')
        before = self.folder_state()
        self.drive('press', MAIN, IDOK)
        self.drive('press', SAVE, IDCANCEL)
        self.drive('gone', SAVE)
        check_equal(self.room_list()[0], (1, 'Hall'), 'the dialog after a cancelled save')
        self.drive('press', MAIN, IDCANCEL)
        self.ended()
        check_equal(self.folder_state(), before, 'files after Cancel')

    def test_malformed_project(self):
        before = self.folder_state()
        self.start()
        self.drive('choose', OPEN, windows_path(self.project('malformed.prj')))
        self.drive('wait', APP_NAME)
        self.screenshot('message')
        text = self.message_text(APP_NAME)
        check(windows_path(self.project('malformed.prj')) in text and 'is not a valid project' in text,
              f'message names the file and the reason: {text!r}')
        self.drive('press', APP_NAME, IDOK)
        # The chooser comes back; a good project then opens as usual.
        self.drive('choose', OPEN, windows_path(self.project('rooms.prj')))
        self.drive('wait', MAIN)
        check_equal(len(self.room_list()), 5, 'rooms listed after the second choice')
        self.drive('press', MAIN, IDCANCEL)
        self.ended()
        check_equal(self.folder_state(), before, 'files after a malformed project')

    def test_project_that_cannot_be_opened(self):
        locked = self.target('locked.prj')
        shutil.copy(self.project('rooms.prj'), locked)
        holder = self.start_helper(self.test_dir + '-hold.txt', 'hold-file', windows_path(locked), '120')
        try:
            self.start()
            self.drive('choose', OPEN, windows_path(locked))
            self.drive('wait', APP_NAME)
            self.screenshot('message')
            text = self.message_text(APP_NAME)
            check(text.startswith(f"cannot open '{windows_path(locked)}': "), f'message: {text!r}')
            self.drive('press', APP_NAME, IDOK)
            self.drive('press', OPEN, IDCANCEL)  # the chooser is back; cancelling it ends the program
            self.ended()
        finally:
            holder.kill()
            holder.wait()

    def test_save_into_missing_folder(self):
        self.open_project('rooms.prj')
        missing = os.path.join(self.test_dir, 'no-such-folder', 'lit.prj')
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(missing))
        self.drive('wait', APP_NAME)
        self.screenshot('message')
        text = self.message_text(APP_NAME)
        check(windows_path(missing) in text, f'message names the target: {text!r}')
        self.drive('press', APP_NAME, IDOK)
        self.drive('gone', APP_NAME)
        # The dialog stays open with the lighting applied; OK again saves.
        check_equal(self.room_list()[0], (1, 'Hall'), 'the dialog after a failed save')
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(self.target('lit.prj')))
        self.ended()
        check(not os.path.exists(os.path.dirname(missing)), 'the missing folder was created')
        self.check_same_file(self.target('lit.prj'), self.expected(self.project('rooms.prj'), [0, 2, 3, 4]))

    def long_path(self, length):
        """A copy of rooms.prj whose full path has `length` characters."""
        base = windows_path(self.test_dir) + '\\'
        name = 'p' * (length - len(base) - len('.prj')) + '.prj'
        check(len(name) < 255, 'the test folder is too deep')
        shutil.copy(self.project('rooms.prj'), os.path.join(self.test_dir, name))
        return base + name

    def test_path_buffer_holds_254_characters(self):
        fits = self.long_path(254)
        self.start()
        self.drive('choose', OPEN, fits)
        self.drive('wait', MAIN)
        check_equal(len(self.room_list()), 5, 'rooms of a project with a 254-character path')
        self.drive('press', MAIN, IDCANCEL)
        self.ended()
        # One character more does not fit: the chooser fails and the program ends.
        too_long = self.long_path(255)
        self.start()
        self.drive('choose', OPEN, too_long)
        self.ended()

    def test_project_without_rooms(self):
        self.open_project('no-rooms.prj')
        check_equal(self.room_list(), [], 'room list')
        self.drive('press', MAIN, IDOK)
        self.drive('choose', SAVE, windows_path(self.target('same.prj')))
        self.ended()
        self.check_same_file(self.target('same.prj'), self.project('no-rooms.prj'))

    def start_helper(self, log, *args):
        """Starts ui_driver in the background and waits until it is ready."""
        with open(log, 'wb') as out:
            helper = subprocess.Popen([self.args.wine_run, self.desktop.prefix, self.args.driver, *args],
                                      env=self.desktop.env, stdout=out, stderr=subprocess.STDOUT)
        for _ in range(300):
            with open(log, errors='replace') as f:
                if 'ready' in f.read():
                    return helper
            if helper.poll() is not None:
                break
            time.sleep(0.1)
        helper.kill()
        helper.wait()
        raise Failure(f'ui_driver {args[0]} did not start')

    def help_request(self, caption):
        """Presses F1 in the window while ui_driver stands in for Windows
        Help, and returns the request that the program made."""
        log = os.path.join(self.work, 'runs', self.current + '-help.txt')
        server = self.start_helper(log, 'help-server', '60')
        try:
            self.drive('key', caption, VK_F1)
            check_equal(server.wait(timeout=90), 0, 'help server')
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
        with open(log, errors='replace') as f:
            return f.read().split('ready', 1)[-1].strip()

    def test_help_key(self):
        help_file = os.path.splitext(windows_path(self.args.app))[0] + '.HLP'
        self.open_project('rooms.prj')
        check_equal(self.help_request(MAIN), f'command 1 context 0x20066 file {help_file}', 'help for the main dialog')
        self.drive('syscommand', MAIN, ABOUT_COMMAND)
        self.drive('wait', ABOUT)
        check_equal(self.help_request(ABOUT), f'command 1 context 0x20064 file {help_file}', 'help for the About box')
        self.drive('press', ABOUT, IDOK)
        self.drive('gone', ABOUT)
        self.drive('press', MAIN, IDCANCEL)
        self.ended()

    def test_help_key_without_windows_help(self):
        # With Windows Help unable to start, the program says so itself.
        key = r'HKCU\Software\Wine\DllOverrides'
        self.desktop.wine('reg', 'add', key, '/v', 'winhlp32.exe', '/d', '', '/f')
        try:
            self.open_project('rooms.prj')
            self.drive('syscommand', MAIN, ABOUT_COMMAND)
            self.drive('key', ABOUT, VK_F1)
            self.drive('wait', APP_NAME)
            self.screenshot('help')
            check_equal(self.message_text(APP_NAME), 'Failed to launch help.', 'message')
            self.drive('press', APP_NAME, IDOK)
            self.drive('gone', APP_NAME)
            self.drive('press', ABOUT, IDOK)
            self.drive('gone', ABOUT)
            self.drive('press', MAIN, IDCANCEL)
            self.ended()
        finally:
            self.desktop.wine('reg', 'delete', key, '/v', 'winhlp32.exe', '/f')

    # --- running -----------------------------------------------------------

    def run(self):
        os.makedirs(self.projects, exist_ok=True)
        os.makedirs(self.expected_dir, exist_ok=True)
        if os.path.isdir(self.screenshots):
            shutil.rmtree(self.screenshots)
        os.makedirs(self.screenshots)
        self.desktop.wine(self.args.make_projects, windows_path(self.projects))
        tests = [name for name in dir(self) if name.startswith('test_')]
        tests.sort(key=lambda name: getattr(Suite, name).__code__.co_firstlineno)
        if self.args.only:
            tests = [t for t in tests if any(o in t for o in self.args.only)]
        passed, failed = 0, []
        for name in tests:
            self.current = name[len('test_'):]
            self.shot = 0
            self.test_dir = os.path.join(self.work, 'runs', self.current)
            shutil.rmtree(self.test_dir, ignore_errors=True)
            os.makedirs(self.test_dir)
            started = time.monotonic()
            try:
                getattr(self, name)()
                passed += 1
                print(f'[  OK  ] {name} ({time.monotonic() - started:.1f} s)', flush=True)
            except Exception as error:  # a failed check, a driver error or a time-out
                failed.append(name)
                print(f'[FAILED] {name}: {error}', flush=True)
                if not isinstance(error, Failure):
                    traceback.print_exc()
                try:
                    self.screenshot('failure')
                except Exception:
                    pass
            finally:
                self.kill_app()
        print(f'{passed} passed, {len(failed)} failed')
        print(f'screenshots: {self.screenshots}')
        return not failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--wine-run', required=True)
    parser.add_argument('--app', required=True)
    parser.add_argument('--cli', required=True)
    parser.add_argument('--driver', required=True)
    parser.add_argument('--make-projects', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--only', nargs='*', help='run only the tests whose names contain one of these')
    args = parser.parse_args()
    for name in ('wine_run', 'app', 'cli', 'driver', 'make_projects', 'work'):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)

    desktop = Desktop(args.wine_run, args.work)
    try:
        desktop.start()
        ok = Suite(args, desktop).run()
    finally:
        desktop.stop()
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
