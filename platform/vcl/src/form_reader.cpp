// Applies a form description to a form (see vcl/form_reader.h).
#include "vcl/form_reader.h"

#include "form_description.h"
#include "vcl/exceptions.h"
#include "vcl/ext_ctrls.h"
#include "vcl/forms.h"
#include "vcl/registry.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>

#include <cstdio>
#include <string>

namespace vcl {
namespace {

using detail::DescriptionObject;
using detail::DescriptionProperty;
using detail::DescriptionValue;

// Joins the type names with commas and no spaces, so int and QString give "int,QString" and an
// empty list gives an empty string; the result appears only in the message for a handler whose
// parameters do not fit an event.
std::string typeNames(const QList<QMetaType> &types) {
  std::string names;
  for (const QMetaType &type : types) {
    if (!names.empty())
      names += ",";
    names += type.name();
  }
  return names;
}

// Applies one parsed description tree to one form. It checks the root's class, creates every
// nested component with the form as owner, binds components to the form's published fields, sets
// properties and finally checks that each published field got a component. It keeps a reference to
// the form, and every error it raises carries the "<source> line <n>: " prefix.
class Reader {
public:
  Reader(TForm &form, const QString &source, const QString &pictureFolder)
      : form_(form), source_(source.toStdString()), pictureFolder_(pictureFolder) {}

  // The class must match the form's runtime class exactly, so a description of a base class is
  // rejected. The form's Name is set before any child is created so that createComponent can
  // reject a child that reuses it. The root's properties are applied before any child exists, and
  // published fields are checked only after the whole tree is built.
  void read(const DescriptionObject &root) {
    const std::string formClass = form_.metaObject()->className();
    if (root.className != formClass)
      throw EReadError(AnsiString(where(root.line) + "the description is of a " + root.className +
                                  ", not of a " + formClass));
    form_.Name = AnsiString(root.name);
    applyProperties(form_, root);
    for (const DescriptionObject &child : root.children)
      createComponent(child, &form_);
    checkPublishedFields(root);
  }

private:
  std::string where(int line) const { return source_ + " line " + std::to_string(line) + ": "; }

  // Always throws; findHandler relies on this to end without a return statement.
  [[noreturn]] void failProperty(const std::string &objectName, const DescriptionProperty &p,
                                 const std::string &what) const {
    throw EReadError(
        AnsiString(where(p.line) + "Error reading " + objectName + "." + p.name + ": " + what));
  }

  // Recursive. Every component is owned by the form, whatever its depth, while its Parent follows
  // the nesting in the description.
  void createComponent(const DescriptionObject &node, TWinControl *parent) {
    const ComponentClass *cls = FindComponentClass(QByteArray::fromStdString(node.className));
    if (cls == nullptr)
      throw EClassNotFound(AnsiString(where(node.line) + "Class " + node.className + " not found"));
    // Names must be unique across the whole form, not just among siblings, because the form's
    // FindComponent is asked; the form's own name counts as taken too.
    if (form_.FindComponent(AnsiString(node.name)) != nullptr || node.name == root_name())
      throw EReadError(
          AnsiString(where(node.line) + "A component named " + node.name + " already exists"));
    TComponent *component = cls->create(&form_);
    component->Name = AnsiString(node.name);
    if (auto *control = qobject_cast<TControl *>(component)) {
      if (parent == nullptr)
        throw EReadError(
            AnsiString(where(node.line) + "Control " + node.name + " has no windowed parent"));
      control->Parent = parent;
    }
    // The published field is bound before the properties are applied and before any child is
    // created.
    bindPublishedField(*component, node);
    applyProperties(*component, node);
    // Only windowed controls may hold children. A non-windowed node fails at its first child, not
    // before, so a leaf of any class passes.
    auto *container = qobject_cast<TWinControl *>(component);
    for (const DescriptionObject &child : node.children) {
      if (container == nullptr)
        throw EReadError(AnsiString(where(child.line) + node.className + " " + node.name +
                                    " cannot hold other components"));
      createComponent(child, container);
    }
  }

  // The form's Name as set in read(); it is used in messages and in the duplicate-name check.
  std::string root_name() const { return form_.Name.get().str(); }

  // The form's published fields: the properties that the form's own class (and
  // the classes between it and TForm) declares.
  bool isPublishedField(const QMetaProperty &property) const {
    // An index at or above TForm's property count means a class derived from TForm declares the
    // property. It must also be a pointer to a QObject class whose meta-object is known.
    return property.propertyIndex() >= TForm::staticMetaObject.propertyCount() &&
           (property.metaType().flags() & QMetaType::PointerToQObject) &&
           property.metaType().metaObject() != nullptr;
  }

  // A node name with no matching form property, or one whose property is not a published field, is
  // skipped without an error. The component must inherit the field's class, so a field declared as
  // TWinControl accepts a component of any class derived from it.
  void bindPublishedField(TComponent &component, const DescriptionObject &node) {
    const QMetaObject *meta = form_.metaObject();
    const int index = meta->indexOfProperty(node.name.c_str());
    if (index < 0)
      return;
    const QMetaProperty field = meta->property(index);
    if (!isPublishedField(field))
      return;
    const QMetaObject *fieldClass = field.metaType().metaObject();
    if (!component.metaObject()->inherits(fieldClass))
      throw EReadError(AnsiString(where(node.line) + "Field " + root_name() + "." + node.name +
                                  " is a " + fieldClass->className() + ", not a " +
                                  node.className));
    QObject *pointer = &component;
    // The variant is built from the field's metatype and the address of the pointer, so it holds
    // the pointer value in the field's own type.
    field.write(&form_, QVariant(field.metaType(), &pointer));
  }

  // A published field that is still null after the whole tree is built has no component of that
  // name in the description. The pointer is read straight from the variant's storage because the
  // field's type is a pointer.
  void checkPublishedFields(const DescriptionObject &root) const {
    const QMetaObject *meta = form_.metaObject();
    for (int i = TForm::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
      const QMetaProperty field = meta->property(i);
      if (!isPublishedField(field))
        continue;
      const QVariant value = field.read(&form_);
      if (*static_cast<QObject *const *>(value.constData()) == nullptr)
        throw EReadError(AnsiString(where(root.line) + "Field " + root_name() + "." + field.name() +
                                    " has no component in the description"));
    }
  }

  void applyProperties(QObject &object, const DescriptionObject &node) {
    for (const DescriptionProperty &property : node.properties)
      applyProperty(object, node.name, property);
  }

  // Walks a dotted path one part at a time. For "Font.Height" it reads Font, which must be a
  // QObject pointer and not null, then sets Height on that object. Every error names the full
  // path.
  void applyProperty(QObject &object, const std::string &objectName, const DescriptionProperty &p) {
    QObject *target = &object;
    std::string path = p.name;
    for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.')) {
      const std::string part = path.substr(0, dot);
      const QMetaProperty sub = findProperty(*target, part, objectName, p);
      if (!(sub.metaType().flags() & QMetaType::PointerToQObject))
        failProperty(objectName, p, "Property " + part + " has no properties of its own");
      const QVariant value = sub.read(target);
      target = *static_cast<QObject *const *>(value.constData());
      if (target == nullptr)
        failProperty(objectName, p, "Property " + part + " is empty");
      path = path.substr(dot + 1);
    }
    const QMetaProperty property = findProperty(*target, path, objectName, p);
    setValue(*target, property, objectName, p);
  }

  QMetaProperty findProperty(QObject &target, const std::string &name,
                             const std::string &objectName, const DescriptionProperty &p) const {
    // indexOfProperty gives -1 for an unknown name, which is also below QObject's count, so this
    // one test rejects both unknown names and QObject's own properties.
    const int index = target.metaObject()->indexOfProperty(name.c_str());
    // objectName and friends of QObject are not the class library's properties.
    if (index < QObject::staticMetaObject.propertyCount())
      failProperty(objectName, p, "Property " + name + " does not exist");
    return target.metaObject()->property(index);
  }

  // The property's type chooses the conversion, tested in this order: event, object pointer, bool,
  // int, AnsiString, char, TFontCharset, then enumerations, flag sets and TColor. Each expects one
  // kind of value, and any other type fails.
  void setValue(QObject &target, const QMetaProperty &property, const std::string &objectName,
                const DescriptionProperty &p) {
    const DescriptionValue &value = p.value;
    const QMetaType type = property.metaType();
    auto invalid = [&]() { failProperty(objectName, p, "Invalid property value"); };
    auto write = [&](const QVariant &variant) {
      // A write that the property refuses is reported as read-only as well.
      if (!property.isWritable() || !property.write(&target, variant))
        failProperty(objectName, p, "Property is read-only");
    };

    // An event takes an identifier that names a method of the form; the handler is bound by that
    // method's index.
    if (const EventType *event = FindEventType(type)) {
      if (value.kind != DescriptionValue::Kind::Identifier)
        invalid();
      write(event->bind(&form_, findHandler(value.text, *event, objectName, p)));
      return;
    }
    // Any other object-valued property takes only a string naming a picture file. It is loaded
    // into the object the property already holds, and the property itself is not written.
    if (type.flags() & QMetaType::PointerToQObject) {
      const QVariant current = property.read(&target);
      QObject *sub = *static_cast<QObject *const *>(current.constData());
      if (value.kind != DescriptionValue::Kind::String || sub == nullptr)
        invalid();
      loadPicture(*sub, value.text, objectName, p);
      return;
    }
    if (type == QMetaType::fromType<bool>()) {
      if (value.kind != DescriptionValue::Kind::Identifier)
        invalid();
      // Lowercased first, so "True" and "FALSE" are accepted.
      const QByteArray ident = QByteArray::fromStdString(value.text).toLower();
      if (ident != "true" && ident != "false")
        invalid();
      write(QVariant(ident == "true"));
      return;
    }
    if (type == QMetaType::fromType<int>()) {
      // Range check before narrowing, so 2147483648 fails instead of wrapping.
      if (value.kind != DescriptionValue::Kind::Integer || value.integer < INT32_MIN ||
          value.integer > INT32_MAX)
        invalid();
      write(QVariant(static_cast<int>(value.integer)));
      return;
    }
    if (type == QMetaType::fromType<AnsiString>()) {
      if (value.kind != DescriptionValue::Kind::String)
        invalid();
      write(QVariant::fromValue(AnsiString(value.text)));
      return;
    }
    if (type == QMetaType::fromType<char>()) {
      // Exactly one byte, so both "" and "ab" fail.
      if (value.kind != DescriptionValue::Kind::String || value.text.size() != 1)
        invalid();
      write(QVariant::fromValue(value.text[0]));
      return;
    }
    // Accepts either a number from 0 to 255 or a name known to CharsetFromIdent, such as
    // ANSI_CHARSET; 256 and -1 fail.
    if (type == QMetaType::fromType<TFontCharset>()) {
      TFontCharset charset{};
      if (value.kind == DescriptionValue::Kind::Integer && value.integer >= 0 &&
          value.integer <= 255)
        charset = static_cast<TFontCharset>(value.integer);
      else if (value.kind != DescriptionValue::Kind::Identifier ||
               !CharsetFromIdent(QByteArray::fromStdString(value.text), charset))
        invalid();
      write(QVariant(type, &charset));
      return;
    }
    if (property.isEnumType()) {
      const QMetaEnum enumerator = property.enumerator();
      int number = 0;
      bool ok = false;
      // Every item is ORed in, and one unknown name fails the whole set. An empty set gives 0 and
      // is accepted.
      if (property.isFlagType() && value.kind == DescriptionValue::Kind::Set) {
        ok = true;
        for (const std::string &item : value.items) {
          bool itemOk = false;
          number |= enumerator.keyToValue(item.c_str(), &itemOk);
          ok = ok && itemOk;
        }
      } else if (!property.isFlagType() && value.kind == DescriptionValue::Kind::Identifier) {
        number = enumerator.keyToValue(value.text.c_str(), &ok);
      } else if (type == QMetaType::fromType<TColor>() &&
                 value.kind == DescriptionValue::Kind::Integer && value.integer >= INT32_MIN &&
                 value.integer <= UINT32_MAX) {
        // Integers up to UINT32_MAX keep their bits, so 4278190095 (0xFF00000F) becomes -16777201.
        number = static_cast<int>(static_cast<uint32_t>(value.integer));
        ok = true;
      }
      if (!ok)
        invalid();
      // The int is handed over as the property's own enumeration type.
      write(QVariant(type, &number));
      return;
    }
    failProperty(objectName, p,
                 std::string("Properties of type ") + type.name() +
                     " cannot be set from a description");
  }

  // Searches only methods declared by classes derived from TForm, in index order, and returns the
  // first one whose name and exact parameter types match. A name that exists only with other
  // parameters is reported with the expected types; otherwise the method is reported as not
  // published.
  int findHandler(const std::string &name, const EventType &event, const std::string &objectName,
                  const DescriptionProperty &p) const {
    const QMetaObject *meta = form_.metaObject();
    bool named = false;
    for (int i = TForm::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.name() != QByteArray::fromStdString(name))
        continue;
      named = true;
      if (method.parameterCount() != event.arguments.size())
        continue;
      bool same = true;
      for (int a = 0; a < method.parameterCount(); ++a)
        same = same && method.parameterMetaType(a) == event.arguments[a];
      if (same)
        return i;
    }
    const std::string formClass = meta->className();
    if (named)
      failProperty(objectName, p,
                   "Method " + formClass + "::" + name + " does not take the arguments (" +
                       typeNames(event.arguments) + ")");
    failProperty(objectName, p, "Method " + formClass + "::" + name + " is not published");
  }

  void loadPicture(QObject &target, const std::string &name, const std::string &objectName,
                   const DescriptionProperty &p) const {
    // The file is looked up by name under pictureFolder_. A missing file only prints a note and
    // leaves the property as it was; an existing one loads into a TPicture or a TIcon, and any
    // other target fails.
    const QString path = pictureFolder_ + QLatin1Char('/') + QString::fromStdString(name);
    if (!QFile::exists(path)) {
      // The program was built without this picture: say so and go on without it.
      std::fprintf(stderr, "%s: the picture %s is not stored with the program\n",
                   where(p.line).c_str(), name.c_str());
      return;
    }
    // encodeName gives the file name in the local 8-bit encoding, which qtFileName in graphics.cpp
    // decodes again.
    const AnsiString file(QFile::encodeName(path).toStdString());
    if (auto *picture = qobject_cast<TPicture *>(&target))
      picture->LoadFromFile(file);
    else if (auto *icon = qobject_cast<TIcon *>(&target))
      icon->LoadFromFile(file);
    else
      failProperty(objectName, p, "Invalid property value");
  }

  TForm &form_;
  std::string source_;
  QString pictureFolder_;
};

} // namespace

void ReadFormDescription(TForm &form, std::string_view description, const QString &sourceName,
                         const QString &pictureFolder) {
  // The whole text is parsed before the form is touched, so a syntax error leaves the form
  // unchanged.
  const DescriptionObject root = detail::ParseDescription(description, sourceName.toStdString());
  Reader(form, sourceName, pictureFolder).read(root);
}

void ReadFormResource(TForm &form) {
  const QString className = QString::fromLatin1(form.metaObject()->className());
  // The resource name comes from the runtime class, so a form class TMainForm reads
  // ":/forms/TMainForm.dfm" and its pictures from ":/forms".
  QFile file(QStringLiteral(":/forms/%1.dfm").arg(className));
  if (!file.open(QIODevice::ReadOnly))
    throw EResNotFound(AnsiString("Resource " + className.toStdString() + " not found"));
  const QByteArray text = file.readAll();
  ReadFormDescription(form, std::string_view(text.constData(), static_cast<size_t>(text.size())),
                      file.fileName(), QStringLiteral(":/forms"));
}

} // namespace vcl
