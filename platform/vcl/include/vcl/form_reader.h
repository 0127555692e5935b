// Applies a form description to a form: creates its components in order, sets
// their properties, binds their events to the form's published methods by name
// and stores each component in the form's published field of that name.
//
// The description is text in the style of the class library's form files:
//
//   object Form1: TForm1
//     Caption = 'Tolvane HX300 Utility'
//     Font.Height = -11
//     OnCreate = FormCreate
//     object btCancel: TButton
//       Left = 120
//       OnClick = btCancelClick
//     end
//   end
//
// Values: integers, 'quoted' texts (a doubled quote is one quote; #nnn is the
// character with that code; parts joined with +), identifiers (True, False, enum
// values, colours, character sets, method names) and sets ([fsBold]). A picture
// or icon property takes the name of a picture stored beside the description.
//
// Anything the reader does not know fails with an exception that says what and
// where: a class that is not registered, a property the class does not have, a
// value of the wrong kind, a handler that the form does not publish, a published
// component field that the description does not fill.
#pragma once

#include <QString>

#include <string_view>

class TForm;

namespace vcl {

// sourceName names the description in messages; pictureFolder is where the
// pictures it names are stored.
void ReadFormDescription(TForm &form, std::string_view description, const QString &sourceName,
                         const QString &pictureFolder);

// Reads ":/forms/<class name>.dfm". Raises EResNotFound when there is none.
void ReadFormResource(TForm &form);

} // namespace vcl
