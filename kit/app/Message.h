// A message: a 32-bit code and named fields. A field holds one or more values of one type.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <app/AppDefs.h>
#include <interface/Point.h>
#include <interface/Rect.h>

class BHandler;
class BMessenger;
struct ReplyChannel;

class BMessage {
public:
    uint32 what = 0;

    BMessage() = default;
    explicit BMessage(uint32 what) : what(what) {}
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    // A moved-from message is empty and waits for no reply.
    BMessage(BMessage&& other) noexcept;
    BMessage& operator=(BMessage&& other);
    ~BMessage();

    // String values end at their first zero byte, as C strings do.
    status_t AddString(const char* name, const char* value);
    status_t AddString(const char* name, std::string_view value);
    // Takes the string over instead of copying it.
    status_t AddString(const char* name, std::string&& value);
    status_t AddInt8(const char* name, int8 value);
    status_t AddInt16(const char* name, int16 value);
    status_t AddInt32(const char* name, int32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddBool(const char* name, bool value);
    status_t AddFloat(const char* name, float value);
    status_t AddPointer(const char* name, const void* value);
    status_t AddPoint(const char* name, BPoint value);
    status_t AddRect(const char* name, BRect value);

    // Find* give B_NAME_NOT_FOUND for a missing field, B_BAD_TYPE for a field of another
    // type and B_BAD_INDEX for a missing value, and leave the result untouched then.
    status_t FindString(const char* name, const char** value) const;
    status_t FindString(const char* name, int32 index, const char** value) const;
    status_t FindString(const char* name, std::string* value) const;
    status_t FindString(const char* name, int32 index, std::string* value) const;
    status_t FindInt8(const char* name, int8* value) const;
    status_t FindInt8(const char* name, int32 index, int8* value) const;
    status_t FindInt16(const char* name, int16* value) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindInt64(const char* name, int64* value) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindFloat(const char* name, float* value) const;
    status_t FindPointer(const char* name, void** value) const;
    status_t FindPoint(const char* name, BPoint* value) const;
    status_t FindRect(const char* name, BRect* value) const;

    // Convenience getters that give a default for a missing field.
    const char* GetString(const char* name, const char* defaultValue = nullptr) const;
    int32 GetInt32(const char* name, int32 defaultValue) const;
    bool GetBool(const char* name, bool defaultValue = false) const;

    // Replace* change the first value of an existing field; a missing field is added.
    status_t ReplaceString(const char* name, const char* value);
    status_t ReplaceString(const char* name, std::string_view value);
    status_t ReplaceInt8(const char* name, int8 value);
    status_t ReplaceInt32(const char* name, int32 value);
    status_t ReplaceInt64(const char* name, int64 value);
    status_t ReplaceBool(const char* name, bool value);
    status_t ReplaceFloat(const char* name, float value);
    status_t ReplacePointer(const char* name, const void* value);
    status_t ReplacePoint(const char* name, BPoint value);
    status_t ReplaceRect(const char* name, BRect value);

    status_t RemoveName(const char* name);
    status_t MakeEmpty();
    bool HasField(const char* name) const;
    bool IsEmpty() const { return fields_.empty(); }
    int32 CountNames(type_code type = B_ANY_TYPE) const;
    status_t GetInfo(const char* name, type_code* type, int32* count = nullptr) const;

    // Scripting specifiers, kept as strings in the field "specifiers": "Frame", then
    // "Window" with the name "Deskbar" is stored as "Frame", "Window:Deskbar".
    status_t AddSpecifier(const char* property);
    status_t AddSpecifier(const char* property, const char* name);

    // Replies. A message sent with a reply waits for one; a message deleted without a reply
    // answers B_NO_REPLY.
    status_t SendReply(uint32 command);
    status_t SendReply(BMessage* reply);
    bool IsSourceWaiting() const;

private:
    using Value = std::variant<std::string, int8, int16, int32, int64, bool, float, const void*,
                               BPoint, BRect>;
    // Most fields hold one value: it is kept in place, the others after it.
    struct Field {
        std::string name;
        type_code type = 0;
        Value first;
        std::vector<Value> more;

        size_t Count() const { return 1 + more.size(); }
        Value& At(size_t i) { return i == 0 ? first : more[i - 1]; }
        const Value& At(size_t i) const { return i == 0 ? first : more[i - 1]; }
    };

    // The fields in order of addition. Messages carry few fields and are copied on every post,
    // so the first ones live in the message itself. Slots not in use are empty fields, so that
    // a copy copies only the fields there are.
    class FieldList {
    public:
        FieldList() = default;
        FieldList(const FieldList& other);
        FieldList& operator=(const FieldList& other);
        FieldList(FieldList&& other) noexcept;
        FieldList& operator=(FieldList&& other) noexcept;

        size_t size() const { return inlineCount_ + overflow_.size(); }
        bool empty() const { return size() == 0; }
        Field& operator[](size_t i) { return i < kInline ? inline_[i] : overflow_[i - kInline]; }
        const Field& operator[](size_t i) const {
            return i < kInline ? inline_[i] : overflow_[i - kInline];
        }
        // A new empty field at the end, to be filled in place.
        Field& Append();
        void erase(size_t index);
        void clear();

    private:
        static constexpr size_t kInline = 2;
        std::array<Field, kInline> inline_;
        size_t inlineCount_ = 0;
        std::vector<Field> overflow_;
    };

    template <typename T> status_t Add(const char* name, type_code type, T value);
    template <typename T>
    status_t Find(const char* name, type_code type, int32 index, T* value) const;
    template <typename T> status_t Replace(const char* name, type_code type, T value);
    const Field* FieldNamed(const char* name) const;
    const Field* FieldNamed(std::string_view name) const;
    Field* FieldNamed(const char* name);

    FieldList fields_;
    std::shared_ptr<ReplyChannel> reply_;

    friend class BMessenger;
};
