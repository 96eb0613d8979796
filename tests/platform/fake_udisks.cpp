// A stand-in for the udisks daemon on a private bus, for the format helper's tests: it answers
// the calls a format makes for one card and prints each call on a line of its own. Arguments:
// the bus address, then optionally --label TEXT (the volume's label, default KUVO017) and
// --refuse-format (the format is not authorised). Ends when the bus goes away.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>

namespace {

QString Describe(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) {
    QVariantMap map = qdbus_cast<QVariantMap>(value);
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it) {
      parts << it.key() + "=" + it.value().toString();
    }
    return "{" + parts.join(",") + "}";
  }
  return value.toString();
}

class FakeUdisks : public QDBusVirtualObject {
 public:
  FakeUdisks(QString label, bool refuseFormat) : label_(label), refuseFormat_(refuseFormat) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    QStringList args;
    for (const QVariant& arg : message.arguments()) args << Describe(arg);
    std::printf("%s.%s %s %s%s\n", qPrintable(message.interface()), qPrintable(message.member()),
                qPrintable(message.path()), qPrintable(args.join(" ")),
                message.isInteractiveAuthorizationAllowed() ? " (may ask)" : "");
    std::fflush(stdout);
    const QString member = message.member();
    QDBusMessage reply = message.createReply();
    if (member == "ResolveDevice") {
      reply = message.createReply(QVariant::fromValue(
          QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdb1")}));
    } else if (member == "GetAll") {
      reply = message.createReply(QVariantMap{{"IdLabel", label_}, {"IdType", "exfat"}});
    } else if (member == "Format" && refuseFormat_) {
      reply = message.createErrorReply("org.freedesktop.UDisks2.Error.NotAuthorized",
                                       "Not authorized to perform operation");
    } else if (member == "Mount") {
      reply = message.createReply(QString("/media/field/KUVO017"));
    }
    bus.send(reply);
    return true;
  }

 private:
  QString label_;
  bool refuseFormat_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  QString label = "KUVO017";
  bool refuseFormat = false;
  for (int i = 2; i < argc; ++i) {
    if (QString(argv[i]) == "--label" && i + 1 < argc) label = argv[++i];
    if (QString(argv[i]) == "--refuse-format") refuseFormat = true;
  }
  QDBusConnection bus = QDBusConnection::connectToBus(QString(argv[1]), "fake-udisks");
  FakeUdisks udisks(label, refuseFormat);
  if (!bus.registerVirtualObject("/org/freedesktop/UDisks2", &udisks, QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.UDisks2")) {
    std::fprintf(stderr, "cannot serve on %s\n", argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&]() {
    if (!bus.isConnected()) app.quit();
  });
  watch.start(100);
  return app.exec();
}
