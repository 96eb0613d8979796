// The udisks calls: ResolveDevice, the block's label and type, Unmount, Format, Mount.
#include "platform/format/udisks_format.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include "platform/format/format_plan.h"

namespace kuvo::platform {
namespace {

// Reformats a card in a fixed sequence of blocking D-Bus calls: the device path is resolved to a
// block object, its label and type are read and checked, and then it is unmounted, formatted,
// mounted and read once more. The refusals all come before the unmount, so a refused volume stays
// as it was. Both public functions see to it that an application object exists, then hand a bus
// connection to Format.
const QString kService = "org.freedesktop.UDisks2";
const QString kManagerPath = "/org/freedesktop/UDisks2/Manager";
const QString kManager = "org.freedesktop.UDisks2.Manager";
const QString kBlock = "org.freedesktop.UDisks2.Block";
const QString kFilesystem = "org.freedesktop.UDisks2.Filesystem";
const QString kProperties = "org.freedesktop.DBus.Properties";
// A format of a large card takes a while; polkit may wait for the user's password.
constexpr int kTimeoutMs = 10 * 60 * 1000;

class Udisks {
 public:
  explicit Udisks(QDBusConnection bus) : bus_(std::move(bus)) {}

  // Calls a method; the reply, or an error reply.
  QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    // On a desktop, polkit may ask the user (the same as for a format from the file manager).
    message.setInteractiveAuthorizationAllowed(true);
    // Waits for the answer on the calling thread, for at most 600000 ms; a call that runs out of
    // time comes back as an error message, which IsError catches like the others.
    return bus_.call(message, QDBus::Block, kTimeoutMs);
  }

 private:
  QDBusConnection bus_;
};

bool IsError(const QDBusMessage& reply) {
  return reply.type() != QDBusMessage::ReplyMessage;
}

// Picks out the errors that mean no usable service answers on the bus. Format asks this of its
// first call only; the same error later on gives Failed.
bool MeansNoUdisks(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
         name == "org.freedesktop.DBus.Error.UnknownMethod" ||
         name == "org.freedesktop.DBus.Error.Spawn.ServiceNotFound";
}

UdisksResult Result(UdisksOutcome outcome, const std::string& error) {
  UdisksResult result;
  result.Outcome = outcome;
  result.Error = error;
  return result;
}

std::string Why(const std::string& what, const QDBusMessage& reply) {
  std::string text = what + ": " + reply.errorMessage().toStdString();
  if (reply.errorName() == "org.freedesktop.UDisks2.Error.NotAuthorized" ||
      reply.errorName() == "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain" ||
      reply.errorName() == "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed") {
    text += " (udisks did not allow it; without udisks formatting needs the disk group)";
  }
  return text;
}

UdisksResult Format(const UdisksRequest& request, QDBusConnection bus) {
  if (!bus.isConnected()) return Result(UdisksOutcome::Unavailable, "no system bus");
  Udisks udisks(bus);
  QVariantMap byPath{{"path", QString::fromStdString(request.Device)}};
  QDBusMessage reply = udisks.Call(kManagerPath, kManager, "ResolveDevice", {byPath, QVariantMap()});
  if (IsError(reply)) {
    if (MeansNoUdisks(reply)) return Result(UdisksOutcome::Unavailable, "udisks is not running");
    return Result(UdisksOutcome::Failed, Why("udisks cannot find " + request.Device, reply));
  }
  // A reply without arguments casts to an empty list, so it ends in the check below rather than in
  // front() on nothing.
  QList<QDBusObjectPath> objects = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0));
  if (objects.isEmpty()) {
    return Result(UdisksOutcome::Failed, "udisks does not know " + request.Device);
  }
  const QString block = objects.front().path();

  // Asks udisks afresh at each call, so the same lambda serves the check before the format and the
  // one after. A missing property becomes an empty string, and on an error both outputs keep their
  // old values.
  auto volume = [&](std::string& label, std::string& type) {
    QDBusMessage props = udisks.Call(block, kProperties, "GetAll", {kBlock});
    if (IsError(props)) return false;
    QVariantMap map = qdbus_cast<QVariantMap>(props.arguments().value(0));
    label = map.value("IdLabel").toString().toStdString();
    type = map.value("IdType").toString().toStdString();
    return true;
  };
  std::string label, type;
  if (!volume(label, type)) return Result(UdisksOutcome::Failed, "udisks cannot read the volume");
  // The same checks as without udisks: this card, by its label, and a file system we keep.
  if (label != request.Label) {
    return Result(UdisksOutcome::Refused, "label of " + request.Device + " is '" + label +
                                              "', not '" + request.Label + "'");
  }
  if (!IsCardLabel(label)) {
    return Result(UdisksOutcome::Refused, "'" + label + "' is not a recorder card label");
  }
  if (type != "vfat" && type != "exfat") {
    return Result(UdisksOutcome::Refused, "file system '" + type + "' is not FAT or exFAT");
  }

  reply = udisks.Call(block, kFilesystem, "Unmount", {QVariantMap()});
  // A volume that was not mounted is already in the state wanted here, so that error lets the
  // format go on.
  if (IsError(reply) && reply.errorName() != "org.freedesktop.UDisks2.Error.NotMounted") {
    return Result(UdisksOutcome::Failed, Why("udisks cannot unmount " + request.Device, reply));
  }
  QVariantMap options{{"label", QString::fromStdString(request.Label)}};
  // The type is the one read from the volume, so a vfat card stays vfat.
  QDBusMessage formatted =
      udisks.Call(block, kBlock, "Format", {QString::fromStdString(type), options});
  // Mounted again also after a failed format, so that the volume is where it was.
  QDBusMessage mounted = udisks.Call(block, kFilesystem, "Mount", {QVariantMap()});
  UdisksResult result;
  // Set before the outcome is known, so a Failed result can still tell where the volume is
  // mounted.
  if (!IsError(mounted)) result.MountPoint = mounted.arguments().value(0).toString().toStdString();
  // The format error goes first: when both calls fail, it alone is reported.
  if (IsError(formatted)) {
    result.Outcome = UdisksOutcome::Failed;
    result.Error = Why("udisks cannot format " + request.Device, formatted);
    return result;
  }
  if (IsError(mounted)) {
    result.Outcome = UdisksOutcome::Failed;
    result.Error = Why("udisks cannot mount " + request.Device + " again", mounted);
    return result;
  }
  // Success also needs the label to be read back from udisks, not just two good replies.
  if (!volume(label, type) || label != request.Label) {
    result.Outcome = UdisksOutcome::Failed;
    result.Error = "the new file system on " + request.Device + " does not carry the label";
    return result;
  }
  result.Outcome = UdisksOutcome::Done;
  return result;
}

// Qt D-Bus wants an application object; the helper has none of its own.
template <typename Work>
UdisksResult WithApplication(Work work) {
  if (QCoreApplication::instance()) return work();
  // QCoreApplication keeps references to argc and argv, so they are declared before app and
  // outlive it.
  int argc = 1;
  char name[] = "quor_format";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  return work();
}

}  // namespace

UdisksResult FormatThroughUdisks(const UdisksRequest& request) {
  return WithApplication([&]() { return Format(request, QDBusConnection::systemBus()); });
}

UdisksResult FormatThroughUdisks(const UdisksRequest& request, const std::string& busAddress) {
  return WithApplication([&]() {
    const QString name = "kuvo-udisks-" + QString::fromStdString(busAddress);
    // The connection handed to Format is a temporary that is gone once this statement ends, so no
    // copy is left here when the named connection is closed below.
    UdisksResult result =
        Format(request, QDBusConnection::connectToBus(QString::fromStdString(busAddress), name));
    QDBusConnection::disconnectFromBus(name);
    return result;
  });
}

}  // namespace kuvo::platform
