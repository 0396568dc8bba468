#pragma once
// Starting programs, and the DDE client conversation that starts its server's program.
//
// This platform has no DDE: a conversation never opens, so a link in automatic mode
// comes down to starting the program named by the service on the topic. Programs are
// named as on the original platform (a Windows path); the one word processor that the
// documents are meant for is mapped to the native one (LibreOffice Writer on PATH).
#include <string>

#include "platform/runtime/Classes.h"

enum class TShowState { Normal, MinimizedNoActivate };

// Where the word processor lives on the original platform: the name by which a
// program asks for it here.
extern const char WindowsWordPath[];

// Starts `program` with `document` as its one argument and does not wait for it.
// `program` is Word's Windows path (started as "soffice --minimized DOC", or
// "libreoffice --minimized DOC", whichever PATH holds first) or an absolute native
// path (started as "PROGRAM DOC"); any other name fails as a missing program does.
// The document becomes a native path (NativePath). The program gets argv directly (no
// shell), runs detached in a session of its own and is never left as a zombie.
// MinimizedNoActivate also minimises, on X11, the windows that the program and its
// descendants open in the next seconds, and gives the focus back (Iconify.h), since
// the word processor's own option is not kept. Returns false when it could not be
// started.
bool StartProgram(const std::string& program, const std::string& document, TShowState show);

// The native program that `program` names, or "" when there is none; the PATH of the
// moment decides for the word processor.
std::string ResolveProgram(const std::string& program);

class TDdeClientConv : public TComponent {
  public:
    explicit TDdeClientConv(TComponent* owner = nullptr) : TComponent(owner) {}
    ~TDdeClientConv() override { CloseLink(); }
    // Kept for linked items; none is exchanged on this platform.
    bool FormatChars() const { return formatChars_; }
    void SetFormatChars(bool v) { formatChars_ = v; }
    const std::string& DdeService() const { return service_; }
    const std::string& DdeTopic() const { return topic_; }

    // Automatic connect mode, the only one here: closes the link held, takes the new
    // service and topic and starts the service's program on the topic, minimised and not activated.
    // A started program stands for the open link: true, and the names are kept; otherwise the names
    // are cleared again and the result is false.
    bool SetLink(const std::string& service, const std::string& topic);
    void CloseLink();

  private:
    bool formatChars_ = true;
    std::string service_;
    std::string topic_;
};
