// SysInputBox and its InputView: the name field over the game.
#include "vuz/gui/SysInputBox.h"

#include <cstring>
#include <string>

#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/ui/TextInput.h"

namespace VUZ::GUI {

// The handlers are set before Focus, and the observer's number is kept because the destructor
// needs it to unsubscribe.
InputView::InputView(int x, int y, int w, int h, int length, int fontSize) : tFieldLength(length) {
  m_pField = new host::ui::TextInput(host::ui::TextInput::Frame{x, y, w, h}, length, fontSize);
  m_pField->SetAllowedCharacters(host::ui::TextInput::kAlphanumeric);
  // Typing shows the caret at once, where the text now ends.
  m_pField->onChange = [this] { m_dCaretSinceMs = host::RunLoop::Main().NowMs(); };
  Focus();
  m_nObserver = host::NotificationCenter::Default().AddObserver(
      kOrientationDidChange, nullptr, [this](const host::Notification&) { Update(); });
}

InputView::~InputView() {
  // The observer goes first: its callback captures this and reaches the field through Update, so
  // it must not outlive either.
  host::NotificationCenter::Default().RemoveObserver(m_nObserver);
  delete m_pField;
}

bool InputView::ShouldChangeCharacters(const char* replacement) const {
  return m_pField->ShouldChange(replacement != nullptr ? std::string(replacement) : std::string());
}

bool InputView::ShouldReturn() {
  return m_pField->PressReturn();
}

void InputView::Update() {
  m_pField->Reattach();
}

void InputView::Focus() {
  m_pField->BecomeFirstResponder();
  m_dCaretSinceMs = host::RunLoop::Main().NowMs();
}

int InputView::GetTextLength() const {
  return m_pField->Length();
}

void InputView::GetText(char* buffer) const {
  // The extra byte is the terminator. There is no bounds check, so the buffer must be sized from
  // GetTextLength just before, as SysInputBox::GetText does.
  std::memcpy(buffer, m_pField->Text().c_str(), m_pField->Text().size() + 1);
}

SysInputBox::~SysInputBox() {
  Release();
}

void SysInputBox::Init(VUZ::Types::DRect rect, int maxLength, int fontSize) {
  // Dropping the old view first keeps a repeated Init from leaking it or leaving two fields.
  Release();
  m_pView = new InputView(rect.left, rect.top, rect.GetWidth(), rect.GetHeight(), maxLength, fontSize);
}

VUZ::Types::String SysInputBox::GetText() const {
  if (m_pView == nullptr) return VUZ::Types::String("");
  const int n = m_pView->GetTextLength();
  if (n <= 0) return VUZ::Types::String("");
  char* buffer = new char[static_cast<size_t>(n) + 1];
  m_pView->GetText(buffer);
  // The String is built from the buffer before the buffer is freed.
  VUZ::Types::String text(buffer);
  delete[] buffer;
  return text;
}

bool SysInputBox::HasFocus() const {
  return m_pView != nullptr && m_pView->tField()->IsFirstResponder();
}

void SysInputBox::Focus() {
  if (m_pView != nullptr) m_pView->Focus();
}

bool SysInputBox::CaretLit() const {
  if (!HasFocus()) return false;
  const double since = host::RunLoop::Main().NowMs() - m_pView->CaretSinceMs();
  // A clock read before the blink started (set back) shows the caret lit.
  if (since < 0.0) return true;
  // Whole blink periods are counted and the even ones are lit: 600 ms gives 1, dark; 1100 ms gives
  // 2, lit again.
  return static_cast<int64_t>(since / kCaretBlinkMs) % 2 == 0;
}

void SysInputBox::Release() {
  delete m_pView;
  // Clearing the pointer makes a second Release harmless, and the other methods take null as
  // having no field.
  m_pView = nullptr;
}

}  // namespace VUZ::GUI
