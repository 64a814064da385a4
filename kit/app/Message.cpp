/*
 * Holds a message as an ordered list of named fields, each with one type and one or more values,
 * plus an optional channel for the reply. The typed Add, Find and Replace calls mostly funnel into
 * three templates, which look a field up by name with a linear search and check its type before
 * touching a value. The reply channel belongs to one message at a time: it moves with the message,
 * is never copied, and is given up by the first SendReply. A message destroyed or moved over while
 * it still holds the channel answers B_NO_REPLY. Nothing here locks.
 */
#include <app/Message.h>

#include <cstring>
#include <utility>

#include "ReplyChannel.h"

namespace {

// Cuts at the first zero byte, so "ab\0cd" is stored as "ab" and reads the same through
// FindString's C string form as through its std::string form.
std::string_view UpToZero(std::string_view value) {
    size_t zero = value.find('\0');
    return zero == std::string_view::npos ? value : value.substr(0, zero);
}

} // namespace

// Leaves the reply channel with the original. If copies shared it, destroying any one of them
// would answer B_NO_REPLY in place of the real reply.
BMessage::BMessage(const BMessage& other) : what(other.what), fields_(other.fields_) {}

// Replaces the content only: a reply this message still owes stays owed, and other's channel stays
// with other.
BMessage& BMessage::operator=(const BMessage& other) {
    if (this != &other) {
        what = other.what;
        fields_ = other.fields_;
    }
    return *this;
}

// Moving the channel leaves other's pointer null, so other's destructor sends no answer.
BMessage::BMessage(BMessage&& other) noexcept
    : what(other.what), fields_(std::move(other.fields_)), reply_(std::move(other.reply_)) {}

BMessage& BMessage::operator=(BMessage&& other) {
    // Without this test a self-move would answer and lose the message's own pending reply.
    if (this != &other) {
        // The channel held here is about to be overwritten, so its answer has to go out first, as
        // the destructor would have done.
        if (reply_)
            reply_->Answer(BMessage(B_NO_REPLY), false);
        what = other.what;
        fields_ = std::move(other.fields_);
        reply_ = std::move(other.reply_);
    }
    return *this;
}

// The pointer is null after SendReply or a move, so this answers only for a message dropped while
// still holding its channel.
BMessage::~BMessage() {
    if (reply_)
        reply_->Answer(BMessage(B_NO_REPLY), false);
}

BMessage::FieldList::FieldList(const FieldList& other)
    : inlineCount_(other.inlineCount_), overflow_(other.overflow_) {
    for (size_t i = 0; i < inlineCount_; i++)
        inline_[i] = other.inline_[i];
}

// Walks all the inline slots, not just the used ones, so that leftovers of a longer list are
// reset: copying one field over two empties slot 1.
BMessage::FieldList& BMessage::FieldList::operator=(const FieldList& other) {
    if (this == &other)
        return *this;
    for (size_t i = 0; i < kInline; i++)
        inline_[i] = i < other.inlineCount_ ? other.inline_[i] : Field{};
    inlineCount_ = other.inlineCount_;
    overflow_ = other.overflow_;
    return *this;
}

BMessage::FieldList::FieldList(FieldList&& other) noexcept
    : inlineCount_(other.inlineCount_), overflow_(std::move(other.overflow_)) {
    for (size_t i = 0; i < inlineCount_; i++)
        inline_[i] = std::move(other.inline_[i]);
    // Moving leaves inlineCount_ as it was, so without this the source would still count fields
    // whose content is gone.
    other.clear();
}

BMessage::FieldList& BMessage::FieldList::operator=(FieldList&& other) noexcept {
    if (this == &other)
        return *this;
    for (size_t i = 0; i < kInline; i++)
        inline_[i] = i < other.inlineCount_ ? std::move(other.inline_[i]) : Field{};
    inlineCount_ = other.inlineCount_;
    overflow_ = std::move(other.overflow_);
    other.clear();
    return *this;
}

// Overflow is used only once the inline slots are full, an order that erase relies on. A slot
// handed out must be empty, because Add sets the name, type and first value but not `more`: old
// extra values would reappear in the new field.
BMessage::Field& BMessage::FieldList::Append() {
    if (inlineCount_ < kInline)
        return inline_[inlineCount_++];
    return overflow_.emplace_back();
}

// Shifts the later fields down by one, across the border between inline and overflow, which keeps
// their order: erasing index 0 of a, b, c leaves b, c. The index must be below size(); on an empty
// list the count would wrap.
void BMessage::FieldList::erase(size_t index) {
    for (size_t i = index; i + 1 < size(); i++)
        (*this)[i] = std::move((*this)[i + 1]);
    // The last field sits in overflow whenever that has any, so it must shrink first; shortening
    // the inline part instead would leave a gap in the middle.
    if (!overflow_.empty())
        overflow_.pop_back();
    else
        inline_[--inlineCount_] = Field{};
}

void BMessage::FieldList::clear() {
    for (size_t i = 0; i < inlineCount_; i++)
        inline_[i] = Field{};
    inlineCount_ = 0;
    overflow_.clear();
}

// The null test comes first because a string_view must not be built from a null pointer.
const BMessage::Field* BMessage::FieldNamed(const char* name) const {
    if (name == nullptr)
        return nullptr;
    return FieldNamed(std::string_view(name));
}

const BMessage::Field* BMessage::FieldNamed(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); i++) {
        if (fields_[i].name == name)
            return &fields_[i];
    }
    return nullptr;
}

BMessage::Field* BMessage::FieldNamed(const char* name) {
    // as_const selects the const overload; without it this method would call itself without end.
    return const_cast<Field*>(std::as_const(*this).FieldNamed(name));
}

// Keeps one field per name and one type per field. Adding int32 1 and then 2 under "x" gives a
// single field with first 1 and `more` holding 2; adding a string under "x" after that returns
// B_BAD_TYPE and changes nothing.
template <typename T> status_t BMessage::Add(const char* name, type_code type, T value) {
    if (name == nullptr)
        return B_BAD_VALUE;
    // Measured once: the name is compared with every field and then copied.
    const std::string_view measured(name);
    if (Field* field = const_cast<Field*>(std::as_const(*this).FieldNamed(measured))) {
        if (field->type != type)
            return B_BAD_TYPE;
        field->more.emplace_back(std::move(value));
        return B_OK;
    }
    Field& field = fields_.Append();
    // Built whole and moved in: a short name then takes no general assignment.
    field.name = std::string(measured);
    field.type = type;
    field.first = std::move(value);
    return B_OK;
}

// Writes to value only on success, which the Get methods rely on for their defaults. A null value
// makes it a pure test for presence. T must be the very type Add stored under this type code, or
// std::get throws.
template <typename T>
status_t BMessage::Find(const char* name, type_code type, int32 index, T* value) const {
    const Field* field = FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= field->Count())
        return B_BAD_INDEX;
    if (value != nullptr)
        *value = std::get<T>(field->At(index));
    return B_OK;
}

// Changes the first value only: a field holding 1, 2 replaced with 9 holds 9, 2. A missing name is
// added, and a null name ends in Add's B_BAD_VALUE.
template <typename T> status_t BMessage::Replace(const char* name, type_code type, T value) {
    Field* field = FieldNamed(name);
    if (field == nullptr)
        return Add(name, type, std::move(value));
    if (field->type != type)
        return B_BAD_TYPE;
    field->first = std::move(value);
    return B_OK;
}

status_t BMessage::AddString(const char* name, const char* value) {
    return AddString(name, std::string_view(value != nullptr ? value : ""));
}
status_t BMessage::AddString(const char* name, std::string_view value) {
    return Add(name, B_STRING_TYPE, std::string(UpToZero(value)));
}
// Shortens the caller's string in place and moves it on, so the text is not copied.
status_t BMessage::AddString(const char* name, std::string&& value) {
    if (size_t zero = value.find('\0'); zero != std::string::npos)
        value.resize(zero);
    return Add(name, B_STRING_TYPE, std::move(value));
}
status_t BMessage::AddInt8(const char* name, int8 value) {
    return Add(name, B_INT8_TYPE, value);
}
status_t BMessage::AddInt16(const char* name, int16 value) {
    return Add(name, B_INT16_TYPE, value);
}
status_t BMessage::AddInt32(const char* name, int32 value) {
    return Add(name, B_INT32_TYPE, value);
}
status_t BMessage::AddInt64(const char* name, int64 value) {
    return Add(name, B_INT64_TYPE, value);
}
status_t BMessage::AddBool(const char* name, bool value) {
    return Add(name, B_BOOL_TYPE, value);
}
status_t BMessage::AddFloat(const char* name, float value) {
    return Add(name, B_FLOAT_TYPE, value);
}
status_t BMessage::AddPointer(const char* name, const void* value) {
    return Add(name, B_POINTER_TYPE, value);
}
status_t BMessage::AddPoint(const char* name, BPoint value) {
    return Add(name, B_POINT_TYPE, value);
}
status_t BMessage::AddRect(const char* name, BRect value) {
    return Add(name, B_RECT_TYPE, value);
}

status_t BMessage::FindString(const char* name, const char** value) const {
    return FindString(name, 0, value);
}
// Hands out a pointer into the stored string, not a copy, so it is good only until the message is
// changed or destroyed.
status_t BMessage::FindString(const char* name, int32 index, const char** value) const {
    const Field* field = FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (field->type != B_STRING_TYPE)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= field->Count())
        return B_BAD_INDEX;
    if (value != nullptr)
        *value = std::get<std::string>(field->At(index)).c_str();
    return B_OK;
}
status_t BMessage::FindString(const char* name, std::string* value) const {
    return Find(name, B_STRING_TYPE, 0, value);
}
status_t BMessage::FindString(const char* name, int32 index, std::string* value) const {
    return Find(name, B_STRING_TYPE, index, value);
}
status_t BMessage::FindInt8(const char* name, int8* value) const {
    return Find(name, B_INT8_TYPE, 0, value);
}
status_t BMessage::FindInt8(const char* name, int32 index, int8* value) const {
    return Find(name, B_INT8_TYPE, index, value);
}
status_t BMessage::FindInt16(const char* name, int16* value) const {
    return Find(name, B_INT16_TYPE, 0, value);
}
status_t BMessage::FindInt32(const char* name, int32* value) const {
    return Find(name, B_INT32_TYPE, 0, value);
}
status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
    return Find(name, B_INT32_TYPE, index, value);
}
status_t BMessage::FindInt64(const char* name, int64* value) const {
    return Find(name, B_INT64_TYPE, 0, value);
}
status_t BMessage::FindBool(const char* name, bool* value) const {
    return Find(name, B_BOOL_TYPE, 0, value);
}
status_t BMessage::FindFloat(const char* name, float* value) const {
    return Find(name, B_FLOAT_TYPE, 0, value);
}
status_t BMessage::FindPointer(const char* name, void** value) const {
    // Pointers are stored as const void*, so the lookup has to ask for that type; the const is
    // cast away only for the caller.
    const void* found = nullptr;
    status_t status = Find(name, B_POINTER_TYPE, 0, &found);
    if (status == B_OK && value != nullptr)
        *value = const_cast<void*>(found);
    return status;
}
status_t BMessage::FindPoint(const char* name, BPoint* value) const {
    return Find(name, B_POINT_TYPE, 0, value);
}
status_t BMessage::FindRect(const char* name, BRect* value) const {
    return Find(name, B_RECT_TYPE, 0, value);
}

// The status can be ignored, since a failed lookup leaves the default in place. The result points
// into the message or is defaultValue itself.
const char* BMessage::GetString(const char* name, const char* defaultValue) const {
    const char* value = defaultValue;
    FindString(name, &value);
    return value;
}
// Widths are not converted: a field added with AddInt64 gives the default here.
int32 BMessage::GetInt32(const char* name, int32 defaultValue) const {
    int32 value = defaultValue;
    FindInt32(name, &value);
    return value;
}
bool BMessage::GetBool(const char* name, bool defaultValue) const {
    bool value = defaultValue;
    FindBool(name, &value);
    return value;
}

status_t BMessage::ReplaceString(const char* name, const char* value) {
    return ReplaceString(name, std::string_view(value != nullptr ? value : ""));
}
status_t BMessage::ReplaceString(const char* name, std::string_view value) {
    Field* field = FieldNamed(name);
    if (field != nullptr && field->type == B_STRING_TYPE) {
        // Reuses the stored string's buffer: the reader replaces one field per line.
        std::get<std::string>(field->first).assign(UpToZero(value));
        return B_OK;
    }
    return Replace(name, B_STRING_TYPE, std::string(UpToZero(value)));
}
status_t BMessage::ReplaceInt8(const char* name, int8 value) {
    return Replace(name, B_INT8_TYPE, value);
}
status_t BMessage::ReplaceInt32(const char* name, int32 value) {
    return Replace(name, B_INT32_TYPE, value);
}
status_t BMessage::ReplaceInt64(const char* name, int64 value) {
    return Replace(name, B_INT64_TYPE, value);
}
status_t BMessage::ReplaceBool(const char* name, bool value) {
    return Replace(name, B_BOOL_TYPE, value);
}
status_t BMessage::ReplaceFloat(const char* name, float value) {
    return Replace(name, B_FLOAT_TYPE, value);
}
status_t BMessage::ReplacePointer(const char* name, const void* value) {
    return Replace(name, B_POINTER_TYPE, value);
}
status_t BMessage::ReplacePoint(const char* name, BPoint value) {
    return Replace(name, B_POINT_TYPE, value);
}
status_t BMessage::ReplaceRect(const char* name, BRect value) {
    return Replace(name, B_RECT_TYPE, value);
}

// Removes the field with all its values. One match is enough, as Add never makes two fields of the
// same name.
status_t BMessage::RemoveName(const char* name) {
    for (size_t i = 0; i < fields_.size(); i++) {
        if (name != nullptr && fields_[i].name == name) {
            fields_.erase(i);
            return B_OK;
        }
    }
    return B_NAME_NOT_FOUND;
}

// Clears the fields only; `what` and a pending reply stay, so the message can still be answered.
status_t BMessage::MakeEmpty() {
    fields_.clear();
    return B_OK;
}

bool BMessage::HasField(const char* name) const {
    return FieldNamed(name) != nullptr;
}

// Counts fields, not values: a name with three values counts once.
int32 BMessage::CountNames(type_code type) const {
    int32 count = 0;
    for (size_t i = 0; i < fields_.size(); i++) {
        if (type == B_ANY_TYPE || fields_[i].type == type)
            count++;
    }
    return count;
}

// The count is the number of values under the name, and either output may be null.
status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const {
    const Field* field = FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != nullptr)
        *type = field->type;
    if (count != nullptr)
        *count = int32(field->Count());
    return B_OK;
}

status_t BMessage::AddSpecifier(const char* property) {
    return AddString("specifiers", property);
}

// Joins the two parts with a colon, so "View" and "list" become "View:list". Repeated calls
// collect as further values of the one "specifiers" field, in call order.
status_t BMessage::AddSpecifier(const char* property, const char* name) {
    std::string specifier = property != nullptr ? property : "";
    specifier += ':';
    specifier += name != nullptr ? name : "";
    return AddString("specifiers", specifier);
}

status_t BMessage::SendReply(uint32 command) {
    BMessage reply(command);
    return SendReply(&reply);
}

// A null reply is refused before the channel is touched, so a proper answer can still follow. The
// reply stays the caller's.
status_t BMessage::SendReply(BMessage* reply) {
    if (!reply_ || reply == nullptr)
        return B_BAD_PORT_ID;
    // Taken out before answering, so a second SendReply gets B_BAD_PORT_ID and the destructor
    // stays silent, even when Answer returns false.
    std::shared_ptr<ReplyChannel> channel = std::move(reply_);
    return channel->Answer(*reply, true) ? B_OK : B_BAD_PORT_ID;
}

// Also false for a copy, and once the message has been answered or moved from, since none of these
// holds a channel.
bool BMessage::IsSourceWaiting() const {
    return reply_ && reply_->IsWaiting();
}
