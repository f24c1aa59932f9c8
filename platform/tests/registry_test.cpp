#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "syslib/liberror.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TRegRoot;

const QString kKey = "Software\\Zentrik\\Norv Data Processor Advanced";

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    nv::SetRegistryFolder(TRegRoot::CurrentUser, QString::fromStdString(user_.str()));
    nv::SetRegistryFolder(TRegRoot::LocalMachine, QString::fromStdString(machine_.str()));
  }
  void TearDown() override {
    nv::SetRegistryFolder(TRegRoot::CurrentUser, {});
    nv::SetRegistryFolder(TRegRoot::LocalMachine, {});
  }
  void ExpectState(int code, const std::string& routine, const std::string& argument) {
    EXPECT_EQ(nv::LibErrorCode, code);
    EXPECT_EQ(nv::LibErrorRoutine, routine);
    EXPECT_EQ(nv::LibErrorArgument, argument);
  }

  nvtest::TempDir user_;
  nvtest::TempDir machine_;
};

TEST_F(Registry, ScopesAreSeparateIniFilesNamedAfterTheSuite) {
  EXPECT_EQ(nv::RegistryFile(TRegRoot::CurrentUser),
            QString::fromStdString(user_.str()) + "/Zentrik/Norv Data Processor Advanced.ini");
  nv::CreateRegKey(TRegRoot::LocalMachine, kKey);
  ASSERT_TRUE(
      nv::WriteRegString(TRegRoot::LocalMachine, kKey, "CurrentAlias", "NorvMeasurementsDataBaseAdv"));
  EXPECT_EQ(nv::ReadRegString(TRegRoot::LocalMachine, kKey, "CurrentAlias", "x"),
            "NorvMeasurementsDataBaseAdv");
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, "CurrentAlias", "default"), "default");
  ExpectState(103, "ReadRegString", kKey.toStdString());
}

TEST_F(Registry, ReadsReportMissingKeysValuesAndWrongTypes) {
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey);
  ASSERT_EQ(nv::LibErrorCode, 0);
  ASSERT_TRUE(nv::WriteRegString(TRegRoot::CurrentUser, kKey, "Text", "Alias One"));
  ASSERT_TRUE(nv::WriteRegString(TRegRoot::CurrentUser, kKey, "Empty", ""));
  ASSERT_TRUE(nv::WriteRegString(TRegRoot::CurrentUser, kKey, "At", "@ByteArray(x)"));
  const QByteArray bytes("\x00\x01\xff=\n[General]", 14);
  ASSERT_TRUE(nv::WriteRegBinary(TRegRoot::CurrentUser, kKey, "Bytes", bytes));
  ASSERT_TRUE(nv::WriteRegBinary(TRegRoot::CurrentUser, kKey, "NoBytes", QByteArray()));

  const std::string k = kKey.toStdString();
  struct Case {
    const char* value;
    bool binary;
    int code;
    std::string argument;
    QString text;
    QByteArray data;
  };
  const Case cases[] = {
      {"Text", false, 0, "", "Alias One", {}},
      {"text", false, 0, "", "Alias One", {}},  // names compare without case
      {"Empty", false, 0, "", "", {}},
      {"At", false, 0, "", "@ByteArray(x)", {}},
      {"Missing", false, 104, k + "\\Missing", "dflt", {}},
      {"Bytes", false, 105, k + "\\Bytes", "dflt", {}},
      {"Bytes", true, 0, "", {}, bytes},
      {"NoBytes", true, 0, "", {}, {}},
      {"Text", true, 105, k + "\\Text", {}, {}},
      {"Missing", true, 104, k + "\\Missing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.binary ? " binary" : " string"));
    if (c.binary) {
      EXPECT_EQ(nv::ReadRegBinary(TRegRoot::CurrentUser, kKey, c.value), c.data);
      ExpectState(c.code, "ReadRegBinary", c.argument);
    } else {
      EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, c.value, "dflt"), c.text);
      ExpectState(c.code, "ReadRegString", c.argument);
    }
  }
  EXPECT_TRUE(nv::ReadRegBinary(TRegRoot::CurrentUser, kKey + "\\Nowhere", "Bytes").isEmpty());
  ExpectState(103, "ReadRegBinary", k + "\\Nowhere");
}

TEST_F(Registry, WritingUnderAMissingKeyCreatesNothing) {
  EXPECT_FALSE(nv::WriteRegString(TRegRoot::CurrentUser, kKey, "CurrentAlias", "A"));
  ExpectState(103, "WriteRegString", kKey.toStdString());
  EXPECT_FALSE(nv::WriteRegBinary(TRegRoot::CurrentUser, kKey, "Data", "AB"));
  ExpectState(103, "WriteRegBinary", kKey.toStdString());
  EXPECT_FALSE(QFile::exists(nv::RegistryFile(TRegRoot::CurrentUser)));
  EXPECT_FALSE(nv::RegKeyExists(TRegRoot::CurrentUser, "Software"));
}

TEST_F(Registry, CreatedKeyWithoutValuesExistsAndShowsNoValue) {
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey + "\\Filters");
  ExpectState(0, "CreateRegKey", "");
  EXPECT_TRUE(nv::RegKeyExists(TRegRoot::CurrentUser, kKey));
  EXPECT_TRUE(
      nv::RegKeyExists(TRegRoot::CurrentUser, "software\\zentrik\\norv data processor advanced\\FILTERS"));
  EXPECT_FALSE(nv::RegValueExists(TRegRoot::CurrentUser, kKey + "\\Filters", "Missing"));
  ExpectState(0, "RegValueExists", "");
  EXPECT_FALSE(nv::RegValueExists(TRegRoot::CurrentUser, kKey + "\\Other", "Missing"));
  ExpectState(103, "RegValueExists", (kKey + "\\Other").toStdString());

  // A second create keeps what is there; the marker is no value of the key.
  ASSERT_TRUE(nv::WriteRegString(TRegRoot::CurrentUser, kKey + "\\Filters", "Data Filter", "DataSetID=1"));
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey + "\\Filters");
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey + "\\Filters", "Data Filter", ""), "DataSetID=1");
  for (const QString& name : {QString("%key"), QString("key")}) {
    EXPECT_FALSE(nv::RegValueExists(TRegRoot::CurrentUser, kKey + "\\Filters", name));
  }
}

TEST_F(Registry, ValueNamesMayHoldSeparators) {
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey);
  for (const QString& name : {QString("a/b Filter"), QString("a\\b"), QString("100%"), QString("")}) {
    ASSERT_TRUE(nv::WriteRegString(TRegRoot::CurrentUser, kKey, name, "v " + name)) << name.toStdString();
  }
  for (const QString& name : {QString("a/b Filter"), QString("a\\b"), QString("100%"), QString("")}) {
    EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, name, "?"), "v " + name);
  }
  EXPECT_FALSE(nv::RegKeyExists(TRegRoot::CurrentUser, kKey + "\\a"));
}

TEST_F(Registry, DeletesValuesAndKeys) {
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey + "\\Charts");
  ASSERT_TRUE(nv::WriteRegString(TRegRoot::CurrentUser, kKey, "NetFileDir", "/srv/net"));
  nv::DeleteRegValue(TRegRoot::CurrentUser, kKey, "NetFileDir");
  ExpectState(0, "DeleteRegValue", "");
  nv::DeleteRegValue(TRegRoot::CurrentUser, kKey, "NetFileDir");
  ExpectState(104, "DeleteRegValue", (kKey + "\\NetFileDir").toStdString());
  nv::DeleteRegValue(TRegRoot::CurrentUser, kKey + "\\Gone", "NetFileDir");
  ExpectState(103, "DeleteRegValue", (kKey + "\\Gone").toStdString());

  nv::DeleteRegKey(TRegRoot::CurrentUser, kKey);  // has a subkey
  EXPECT_EQ(nv::LibErrorCode, 2);
  nv::DeleteRegKey(TRegRoot::CurrentUser, kKey + "\\Charts");
  ExpectState(0, "DeleteRegKey", "");
  EXPECT_FALSE(nv::RegKeyExists(TRegRoot::CurrentUser, kKey + "\\Charts"));
  EXPECT_TRUE(nv::RegKeyExists(TRegRoot::CurrentUser, kKey));  // emptied, still there
  nv::DeleteRegKey(TRegRoot::CurrentUser, kKey + "\\Charts");
  EXPECT_EQ(nv::LibErrorCode, 2);
}

TEST_F(Registry, EachCallSeesWritesMadeThroughAnotherHandle) {
  nv::CreateRegKey(TRegRoot::CurrentUser, kKey);
  ASSERT_TRUE(nv::WriteRegString(TRegRoot::CurrentUser, kKey, "CurrentAlias", "First"));
  {
    QSettings other(nv::RegistryFile(TRegRoot::CurrentUser), QSettings::IniFormat);
    other.setValue("Software/Zentrik/Norv Data Processor Advanced/CurrentAlias", "Second");
  }
  EXPECT_EQ(nv::ReadRegString(TRegRoot::CurrentUser, kKey, "CurrentAlias", ""), "Second");
}

}  // namespace
