#pragma once

#include "veskar/PluginChannel.h"

namespace veskar::host {

/// The printers of the system on channels::printing, through libcups (the server CUPS_SERVER names,
/// else the system's). Every call runs on a thread of its own; printer names go to libcups only.
///   "listPrinters" {} -> [{"url": queue, "name", "model"?, "location"?, "isDefault", "isAvailable"}]
///                  an unreachable server is an error "print-system"
///   "printPdf"     {"printer": {"url"}, "data": PDF binary, "jobName"?}
///                  -> {"submitted": true, "jobId": int} or {"submitted": false, "message"}
/// A PDF is sent as it is: A4 media, no scaling, so codes and answer boxes keep their size.
class PrintingPlugin : public MethodHandler
{
public:
    void handle(const std::string& method, const Json& arguments, ReplyCallback reply) override;

    [[nodiscard]] static MethodReply listPrinters();
    [[nodiscard]] static MethodReply printPdf(const std::string& queue, const std::string& jobName,
                                              const std::vector<std::uint8_t>& pdf);
};

} // namespace veskar::host
