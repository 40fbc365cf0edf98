#!/usr/bin/python3
"""check-layers on small planted trees: every upward or sideways include fails, downward ones pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers")

# A tree where every include points down; each case adds one file to it.
BASE = {
    "core/Result.h": "#pragma once\n",
    "core/Guard.h": '#pragma once\n#include "core/Result.h"\n#include <veskar/async/Sleep.h>\n#include <veskar/io/Io.h>\n',
    "platform/async/include/veskar/async/Sleep.h": "#pragma once\n",
    "platform/io/include/veskar/io/Io.h": "#pragma once\n",
    "platform/backend/include/veskar/backend/Client.h": "#pragma once\n#include <veskar/async/Sleep.h>\n",
    "platform/prefs/src/Store.cpp": "#include <veskar/io/Io.h>\n#include <QString>\n",
    "shared/theme/Theme.h": '#pragma once\n#include "core/Guard.h"\n#include <veskar/backend/Client.h>\n',
    "di/DevMode.h": '#pragma once\n#include "shared/theme/Theme.h"\n',
    "features/auth/Auth.h": '#pragma once\n#include "di/DevMode.h"\n#include <ovrin/Reader.h>\n',
    "features/settings/Page.cpp": '#include "Local.h"\n#include "shared/theme/Theme.h"\n',
    "features/settings/Local.h": "#pragma once\n",
    "features/settings/tests/PageTest.cpp": '#include "features/settings/Page.cpp"\n#include "testsupport/Main.h"\n',
    "testsupport/Main.h": "#pragma once\n",
    "app/shell/Nav.cpp": '#include "features/settings/Local.h"\n#include "features/auth/Auth.h"\n#include <veskar/HostApi.h>\n',
    "host/include/veskar/HostApi.h": "#pragma once\n",
    "host/src/main.cpp": '#include "veskar/HostApi.h"\n',
    "packages/ovrin/include/ovrin/Reader.h": "#pragma once\n",
    "packages/ovrin/src/Reader.cpp": '#include <ovrin/Reader.h>\n#include <opencv2/core.hpp>\n',
    "packages/plenko/core/include/plenko/Form.h": "#pragma once\n",
}

PLANTED = [
    ("feature includes the application", "features/settings/Gate.cpp", '#include "app/shell/Nav.cpp"\n'),
    ("feature includes another feature", "features/settings/Out.cpp", '#include "features/auth/Auth.h"\n'),
    ("platform includes core", "platform/prefs/src/Bad.cpp", '#include "core/Result.h"\n'),
    ("core includes the backend client", "core/Bad.cpp", "#include <veskar/backend/Client.h>\n"),
    ("core includes shared", "core/Up.h", '#pragma once\n#include "shared/theme/Theme.h"\n'),
    ("shared includes a feature", "shared/theme/Bad.cpp", '#include "features/auth/Auth.h"\n'),
    ("engine includes core", "packages/ovrin/src/Bad.cpp", '#include "core/Result.h"\n'),
    ("engine includes the other engine", "packages/ovrin/src/Form.cpp", "#include <plenko/Form.h>\n"),
    ("entry contract includes the host", "host/include/veskar/Bad.h", '#pragma once\n#include "host/src/main.cpp"\n'),
    ("test of a lower layer includes a higher one", "core/tests/GuardTest.cpp", '#include "app/shell/Nav.cpp"\n'),
    ("include with spaces and a relative path", "shared/theme/Rel.cpp", '  #  include "../../features/auth/Auth.h"\n'),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as file:
            file.write(text)


def run_checker(root):
    return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_downward_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, BASE)
            result = run_checker(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_planted_include_fails_and_is_named(self):
        for name, path, text in PLANTED:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**BASE, path: text})
                result = run_checker(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(path + ":", result.stdout)
                self.assertEqual(len(result.stdout.strip().splitlines()), 1, result.stdout)


if __name__ == "__main__":
    unittest.main()
