/*
 * Turns an address text into its parts and back. Parse cuts the text at its unencoded delimiters
 * first and decodes the pieces afterwards, so an encoded delimiter stays part of a value; Text
 * encodes the parts again on the way out. Parse fills a local copy and hands it over only once its
 * checks have passed, so a refused text leaves the caller's address as it was.
 */
#include "platform/serveraddress.h"

#include <QByteArray>
#include <QStringList>

namespace nv {

namespace {

// Neither scheme is the start of the other, so at most one matches a text.
const char* const kSchemes[] = {"postgresql://", "postgres://"};

QString Decoded(QStringView part) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(part.toString().toUtf8()));
}

// Keeps letters, digits and the few marks that never need encoding; a socket
// folder's slashes are encoded, so the host never reads as a path.
QString Encoded(const QString& part) { return QString::fromLatin1(part.toUtf8().toPercentEncoding("-._~")); }

bool Refuse(QString* error, const QString& reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool TServerAddress::IsServerText(const QString& text) {
  for (const char* scheme : kSchemes)
    if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
  return false;
}

bool TServerAddress::Parse(const QString& text, TServerAddress* address, QString* error) {
  QStringView rest;
  for (const char* scheme : kSchemes)
    if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
      rest = QStringView(text).mid(qstrlen(scheme));
  if (rest.isNull()) return Refuse(error, QStringLiteral("A server address starts with postgresql://."));
  TServerAddress a;
  // The parameters are cut off before the slash is looked for, so a slash in a parameter value is
  // not taken for the start of the database name.
  const qsizetype query = rest.indexOf(QLatin1Char('?'));
  const QStringView parameters = query >= 0 ? rest.mid(query + 1) : QStringView();
  if (query >= 0) rest = rest.left(query);
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash < 0 || slash == rest.size() - 1)
    return Refuse(error, QStringLiteral("The server address names no database."));
  QStringView authority = rest.left(slash);
  a.database = Decoded(rest.mid(slash + 1));
  // The check follows the decoding, so a slash written as %2F is refused as well.
  if (a.database.contains(QLatin1Char('/')))
    return Refuse(error, QStringLiteral("The server address names no single database."));
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) {
    const QStringView user = authority.left(at);
    if (user.contains(QLatin1Char(':')))
      return Refuse(error, QStringLiteral("An alias never holds a password: the server's password file "
                                          "(~/.pgpass) keeps it."));
    a.user = Decoded(user);
    authority = authority.mid(at + 1);
  }
  // A bracketed IPv6 host may hold colons; the port follows the bracket.
  qsizetype colon = -1;
  if (authority.startsWith(QLatin1Char('['))) {
    const qsizetype close = authority.indexOf(QLatin1Char(']'));
    if (close < 0) return Refuse(error, QStringLiteral("The server address has an unclosed '['."));
    // A bracketed host is taken as it stands, without decoding; Text writes it back the same way.
    a.host = authority.mid(1, close - 1).toString();
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != QLatin1Char(':'))
        return Refuse(error, QStringLiteral("The server address has text after its host."));
      colon = close + 1;
    }
  } else {
    // %2Ftmp:5433 splits into the host /tmp and port 5433; without a colon the port stays 0.
    colon = authority.lastIndexOf(QLatin1Char(':'));
    a.host = Decoded(colon >= 0 ? authority.left(colon) : authority);
  }
  if (colon >= 0) {
    bool ok = false;
    a.port = authority.mid(colon + 1).toInt(&ok);
    // toInt also fails on an empty text, so a colon with nothing after it is refused.
    if (!ok || a.port < 1 || a.port > 65535)
      return Refuse(error, QStringLiteral("The server address has no valid port."));
  }
  // Parameter names compare in lower case, and of a repeated parameter the last value counts.
  for (const QStringView pair : parameters.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    const QString key = Decoded(eq >= 0 ? pair.left(eq) : pair).toLower();
    const QString value = eq >= 0 ? Decoded(pair.mid(eq + 1)) : QString();
    if (key == QLatin1String("schema"))
      a.schema = value;
    else if (key == QLatin1String("sslmode"))
      a.sslmode = value;
    else if (key == QLatin1String("password"))
      return Refuse(error, QStringLiteral("An alias never holds a password: the server's password file "
                                          "(~/.pgpass) keeps it."));
    else
      return Refuse(error, QStringLiteral("The server address has an unknown parameter '%1'.").arg(key));
  }
  if (address) *address = a;
  return true;
}

// Empty parts are left out together with their delimiters: host /tmp, port 5433, database orders
// and schema sales give %2Ftmp:5433/orders?schema=sales after the scheme.
QString TServerAddress::Text() const {
  QString text = QStringLiteral("postgresql://");
  if (!user.isEmpty()) text += Encoded(user) + QLatin1Char('@');
  text += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : Encoded(host);
  if (port > 0) text += QLatin1Char(':') + QString::number(port);
  text += QLatin1Char('/') + Encoded(database);
  QStringList parameters;
  if (!schema.isEmpty()) parameters << QStringLiteral("schema=") + Encoded(schema);
  if (!sslmode.isEmpty()) parameters << QStringLiteral("sslmode=") + Encoded(sslmode);
  if (!parameters.isEmpty()) text += QLatin1Char('?') + parameters.join(QLatin1Char('&'));
  return text;
}

bool TServerAddress::SameDatabase(const TServerAddress& other) const {
  // Host and database compare with letter case; user and sslmode are left out like the schema.
  return host == other.host && port == other.port && database == other.database;
}

}  // namespace nv
