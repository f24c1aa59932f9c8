#!/usr/bin/env python3
"""Tests of scripts/layercheck on small trees written into a temporary folder,
checked against the suite's own layer table."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "layercheck")
TABLE = os.path.join(HERE, "..", "..", "cmake", "layers.txt")


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(os.path.join(self.root, "cmake"))
        shutil.copy(TABLE, os.path.join(self.root, "cmake", "layers.txt"))

    def write(self, rel, *includes):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("#pragma once\n" + "".join(f'#include "{i}"\n' for i in includes))

    def run_check(self, *extra):
        return subprocess.run([sys.executable, CHECK, "--root", self.root, *extra], capture_output=True, text=True)

    def layered_tree(self):
        self.write("syslib/numerics.h")
        self.write("framework/baseobject.h", "syslib/numerics.h")
        self.write("engine/experim.h", "framework/baseobject.h", "syslib/numerics.h")
        self.write("platform/database.h", "syslib/numerics.h")
        self.write("dbcomponents/dbgrid.h", "platform/database.h")
        self.write("ui/chartadapter.h", "framework/baseobject.h")
        self.write("ui/tests/chartadapter_test.cpp", "ui/chartadapter.h", "testsupport/tolerance.h")
        self.write("testsupport/tolerance.h")

    def test_a_layered_tree_passes_and_its_graph_is_printed(self):
        self.layered_tree()
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  engine -> framework syslib\n", result.stdout)
        self.assertIn("  syslib -> -\n", result.stdout)
        self.assertIn("The folder graph is acyclic.", result.stdout)

    def test_upward_and_sideways_includes_fail_naming_file_line_and_rule(self):
        self.layered_tree()
        self.write("syslib/files.cpp", "syslib/numerics.h", "framework/baseobject.h")
        self.write("ui/griddialog.cpp", "ui/chartadapter.h", "dbcomponents/dbgrid.h")
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn(
            "syslib/files.cpp:3: includes framework/baseobject.h: syslib may not use framework "
            "(rule syslib: nothing of ours; cmake/layers.txt:", result.stderr)
        self.assertIn(
            "ui/griddialog.cpp:3: includes dbcomponents/dbgrid.h: ui may not use dbcomponents "
            "(rule ui: syslib framework engine platform charts3d; cmake/layers.txt:", result.stderr)
        self.assertIn("2 fault(s)", result.stderr)

    def test_rules_of_tests_plugins_and_single_headers(self):
        cases = [
            # (file, include, fails)
            ("ui/tests/x_test.cpp", "dbcomponents/dbgrid.h", True),
            ("plugins/models/tavel/gaussmodel.cpp", "plugins/models/common/expmodel.h", False),
            ("plugins/models/tavel/gaussmodel.cpp", "plugins/models/rusk/poissonmodel.h", True),
            ("plugins/models/tavel/gaussmodel.cpp", "platform/database.h", True),
            ("plugins/models/tavel/tests/gaussmodel_test.cpp", "plugins/models/rusk/poissonmodel.h", True),
            ("aliasmaker/aliases.cpp", "platform/aliasfile.h", False),
            ("aliasmaker/aliases.cpp", "platform/database.h", True),
            ("readers/phdfile.cpp", "platform/database.h", True),
            ("measurementdb/curvefile.cpp", "readers/filedataloader.h", False),
            ("readers/phdfile.cpp", "measurementdb/curvememo.h", True),
            ("halyard/mainform.cpp", "dbcomponents/dbgrid.h", False),
            ("framework/thmodel.cpp", "engine/experim.h", True),
            ("syslib/numerics.cpp", "syslib/tests/x.h", True),
        ]
        for rel, include, fails in cases:
            with self.subTest(rel=rel, include=include):
                self.layered_tree()
                self.write("plugins/models/common/expmodel.h")
                self.write("plugins/models/rusk/poissonmodel.h")
                self.write("platform/aliasfile.h")
                self.write("syslib/tests/x.h")
                self.write(include)
                self.write(rel, include)
                result = self.run_check("--quiet")
                self.assertEqual(result.returncode, 1 if fails else 0, result.stderr)
                if fails:
                    self.assertIn(f"{rel}:2: includes {include}", result.stderr)
                os.remove(os.path.join(self.root, rel))

    def test_a_folder_without_a_row_fails(self):
        self.layered_tree()
        self.write("newfolder/x.cpp")
        result = self.run_check("--quiet")
        self.assertEqual(result.returncode, 1)
        self.assertIn("newfolder/x.cpp: its folder has no row in cmake/layers.txt", result.stderr)

    def test_an_include_must_name_its_folder(self):
        self.layered_tree()
        self.write("ui/chartview.cpp", "chartadapter.h")
        result = self.run_check("--quiet")
        self.assertEqual(result.returncode, 1)
        self.assertIn("ui/chartview.cpp:2: includes chartadapter.h: spell it ui/chartadapter.h", result.stderr)

    def test_a_cycle_in_the_table_fails(self):
        self.layered_tree()
        with open(os.path.join(self.root, "cmake", "layers.txt"), "a", encoding="utf-8") as f:
            f.write("syslib: engine\n")
        result = self.run_check("--quiet")
        self.assertEqual(result.returncode, 1)
        self.assertIn("the table has a cycle", result.stderr)

    def test_links_must_match_includes(self):
        self.layered_tree()
        self.write("dbcomponents/dbgrid.cpp", "dbcomponents/dbgrid.h")
        self.write("ui/chartadapter.cpp", "ui/chartadapter.h")
        self.write("platform/database.cpp", "platform/database.h")
        self.write("framework/baseobject.cpp", "framework/baseobject.h")
        self.write("syslib/numerics.cpp", "syslib/numerics.h")
        root = self.root
        targets = os.path.join(root, "targets.txt")
        with open(targets, "w", encoding="utf-8") as f:
            f.write(
                f"target nvcore SHARED_LIBRARY\nsource {root}/framework/baseobject.cpp\nsource {root}/syslib/numerics.cpp\n"
                f"target nvplatform SHARED_LIBRARY\nsource {root}/platform/database.cpp\nlink nvcore\n"
                f"interface nvcore\n"
                f"target nvui SHARED_LIBRARY\nsource {root}/ui/chartadapter.cpp\nlink nvcore\n"
                # Uses platform, links ui without using it.
                f"target nvdbcomponents SHARED_LIBRARY\nsource {root}/dbcomponents/dbgrid.cpp\nlink nvui\n")
        result = self.run_check("--quiet", "--targets", targets)
        self.assertEqual(result.returncode, 1)
        self.assertIn(
            "dbcomponents/dbgrid.h:2: target nvdbcomponents includes platform/ but links no library of it",
            result.stderr)
        self.assertIn("target nvdbcomponents links nvui (ui/) but none of its files includes it", result.stderr)
        self.assertIn("2 fault(s)", result.stderr)


class ProgramRules(unittest.TestCase):
    """SQL only in data modules, one definition of a class across the programs, no circle
    between a program's files, and the allowed findings."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(os.path.join(self.root, "cmake"))
        shutil.copy(TABLE, os.path.join(self.root, "cmake", "layers.txt"))

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def allow(self, *lines):
        self.write("cmake/layercheck-allowed.txt", "# known\n" + "".join(line + "\n" for line in lines))

    def run_check(self):
        return subprocess.run([sys.executable, CHECK, "--root", self.root, "--quiet"], capture_output=True,
                              text=True)

    def test_sql_text_only_in_data_modules(self):
        cases = [
            # (file, text, fails)
            ("halyard/recordforms.cpp", 'auto q = "INSERT INTO Relation (A) VALUES (?)";\n', True),
            ("bramwell/locateform.cpp", 'int x;\nauto q = QStringLiteral("SELECT A, B "\n    "FROM T");\n', True),
            ("quillon/viewform.cpp", 'auto q = R"(DELETE FROM Templates)";\n', True),
            ("corvina/configpage.cpp", 'auto q = "PRAGMA integrity_check";\n', True),
            ("halyard/dbmodule.cpp", 'auto q = "UPDATE DataSets SET Name = ?";\n', False),
            ("corvina/experimmodule.cpp", 'auto q = "CREATE TABLE T (A)";\n', False),
            ("halyard/tests/x_test.cpp", 'auto q = "SELECT * FROM T";\n', False),
            ("halyard/mainform.cpp", '// SELECT * FROM T is built by the data module\n', False),
            ("halyard/mainform.cpp", 'auto m = "Select the files to import from";\n', False),
        ]
        for rel, text, fails in cases:
            with self.subTest(rel=rel, text=text):
                self.write(rel, text)
                result = self.run_check()
                self.assertEqual(result.returncode, 1 if fails else 0, result.stderr)
                if fails:
                    line = 2 if text.startswith("int") else 1
                    self.assertIn(f"{rel}:{line}: SQL text outside a data module", result.stderr)
                os.remove(os.path.join(self.root, rel))

    def test_query_objects_only_in_data_modules(self):
        cases = [
            # (file, text, the line named or None when it passes)
            ("halyard/recordforms.cpp", "int x;\nQSqlQuery q = db->Run(sql);\n", 2),
            ("bramwell/experimreport.h", "#include <QSqlQuery>\n", 1),
            ("corvina/configpage.cpp", "auto* q = new TQuery(this);\n", 1),
            ("quillon/viewform.cpp", "QSqlQueryModel model;\n", 1),
            ("halyard/dbmodule.cpp", "QSqlQuery q = db->Run(sql);\n", None),
            ("halyard/tests/x_test.cpp", "QSqlQuery q;\n", None),
            ("halyard/mainform.cpp", "// the module runs the QSqlQuery\nauto m = \"TQuery\";\n", None),
            ("halyard/mainform.cpp", "TQueryResult r; MyQSqlQuery q;\n", None),
        ]
        for rel, text, line in cases:
            with self.subTest(rel=rel, text=text):
                self.write(rel, text)
                result = self.run_check()
                self.assertEqual(result.returncode, 1 if line else 0, result.stderr)
                if line:
                    self.assertIn(f"{rel}:{line}: a query object outside a data module", result.stderr)
                os.remove(os.path.join(self.root, rel))

    def test_a_class_defined_in_two_programs_fails(self):
        cases = [
            # (halyard's header, bramwell's header, fails)
            ("namespace nv {\nclass TDBModule : public QObject {};\n}\n",
             "namespace nv {\n\nstruct TDBModule final {\n  int a;\n};\n}\n", True),
            ("namespace nv::halyard {\nclass TDBModule {};\n}\n",
             "namespace nv {\nnamespace bramwell {\nclass TDBModule {};\n}\n}\n", False),
            ("namespace nv {\nnamespace {\nclass TRow {};\n}\n}\n", "namespace nv {\nnamespace {\nclass TRow {};\n}\n}\n",
             False),
            # Declarations, nested classes and scoped enums define nothing at namespace scope.
            ("namespace nv {\nclass TDBModule;\nclass TA {\n  class TRow {};\n};\nenum class TKind { a };\n}\n",
             "namespace nv {\nclass TDBModule;\nclass TB {\n  struct TRow {};\n};\nenum class TKind { b };\n}\n",
             False),
        ]
        for halyard, bramwell, fails in cases:
            with self.subTest(halyard=halyard, bramwell=bramwell):
                self.write("halyard/dbmodule.h", halyard)
                self.write("bramwell/dbmodule.h", bramwell)
                result = self.run_check()
                self.assertEqual(result.returncode, 1 if fails else 0, result.stderr)
                if fails:
                    self.assertIn("class nv::TDBModule is defined in bramwell/dbmodule.h:3 and halyard/dbmodule.h:2",
                                  result.stderr)

    def window(self):
        """A window whose pane file defines members the window calls; the pane sees the window."""
        self.write("corvina/window.h", "namespace nv {\nclass TWindow {\n  void Build();\n  void Show();\n};\n}\n")
        self.write("corvina/window.cpp", '#include "corvina/window.h"\nnamespace nv {\nvoid TWindow::Show() {}\n}\n')
        self.write("corvina/pane.cpp",
                   '#include "corvina/window.h"\nnamespace nv {\nvoid TWindow::Build() {\n  Show();\n}\n}\n')

    def test_files_of_a_window_that_call_each_other_in_a_circle_fail(self):
        self.window()
        self.assertEqual(self.run_check().returncode, 0)  # the pane uses the window, not the reverse
        self.write("corvina/window.cpp",
                   '#include "corvina/window.h"\nnamespace nv {\nvoid TWindow::Show() {\n  Build();\n}\n}\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("files of corvina call into each other in a circle: corvina/pane.cpp:1 includes "
                      "corvina/window.h (window); corvina/window.cpp:4 calls Build (pane)", result.stderr)
        self.assertIn("[circle corvina: pane window]", result.stderr)

    def test_a_call_counts_only_into_a_class_the_caller_sees(self):
        self.window()
        # Another class's Build, defined in a file that includes nothing of the window's.
        self.write("corvina/other.h", "namespace nv {\nclass TOther {\n  void Build();\n};\n}\n")
        self.write("corvina/other.cpp",
                   '#include "corvina/other.h"\nnamespace nv {\nvoid TOther::Build() {}\nvoid F() { Show(); }\n}\n')
        self.write("corvina/window.cpp",
                   '#include "corvina/window.h"\nnamespace nv {\nvoid TWindow::Show() {\n  Build();\n}\n}\n')
        result = self.run_check()
        self.assertIn("[circle corvina: pane window]", result.stderr)
        self.assertNotIn("(other)", result.stderr)
        self.assertNotIn("other.cpp", result.stderr)

    def test_allowed_findings_pass_and_the_list_is_checked(self):
        self.window()
        self.write("corvina/window.cpp",
                   '#include "corvina/window.h"\nnamespace nv {\nvoid TWindow::Show() {\n  Build();\n}\n}\n')
        self.write("halyard/mainform.cpp", 'auto q = "DELETE FROM T";\n')
        self.allow("sql halyard/mainform.cpp -- moves to the data module",
                   "circle corvina: pane window toolbar -- split into panes")
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("no longer found", result.stderr)

        self.allow("sql halyard/mainform.cpp -- moves to the data module",
                   "circle corvina: pane toolbar -- not the whole circle",
                   "sql halyard/gone.cpp -- fixed already")
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("[circle corvina: pane window]", result.stderr)
        self.assertIn("'sql halyard/gone.cpp' is no longer found: remove it", result.stderr)

        self.allow("sql halyard/mainform.cpp", "circle corvina: pane window -- split into panes")
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("cmake/layercheck-allowed.txt:2: an entry is '<finding> -- <reason>'", result.stderr)


if __name__ == "__main__":
    unittest.main()
