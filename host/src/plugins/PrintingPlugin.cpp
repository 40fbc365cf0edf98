/*
 * Lists the CUPS print queues and submits PDF jobs to them. handle() checks the arguments on the
 * calling thread, then a detached thread does the blocking CUPS work and calls reply from there.
 * The "url" given out by listPrinters is the key printPdf takes back to find the queue. A job goes
 * through a fixed order: look up the destination, copy its info, create the job, start the
 * document, write the data, finish.
 */
#include "PrintingPlugin.h"

#include "PluginArguments.h"

#include <cups/cups.h>

#include <memory>
#include <thread>

namespace veskar::host {

namespace {

struct DestsDeleter
{
    // cupsFreeDests needs the length of the array, so the count travels with the pointer.
    int count = 0;
    void operator()(cups_dest_t* dests) const noexcept { cupsFreeDests(count, dests); }
};

// For the single destination of cupsGetNamedDest, freed as an array of one.
struct DestDeleter
{
    void operator()(cups_dest_t* dest) const noexcept { cupsFreeDests(1, dest); }
};

struct DestInfoDeleter
{
    void operator()(cups_dinfo_t* info) const noexcept { cupsFreeDestInfo(info); }
};

// Call this right after the failing CUPS call, since a later call can replace the stored text.
std::string lastError()
{
    const char* text = cupsLastErrorString();
    return text ? text : "unknown CUPS error";
}

Json describe(const cups_dest_t& dest)
{
    const auto option = [&](const char* key) -> const char* {
        return cupsGetOption(key, dest.num_options, dest.options);
    };
    // A queue "office" with instance "draft" becomes "office/draft", which printPdf splits again
    // at the slash.
    std::string queue = dest.name;
    if (dest.instance)
        queue += std::string("/") + dest.instance;
    Json printer{{"url", queue}};
    const char* info = option("printer-info");
    // An absent or empty description falls back to the queue name, so "name" is always filled.
    printer["name"] = info && *info ? std::string(info) : queue;
    if (const char* model = option("printer-make-and-model"))
        printer["model"] = model;
    if (const char* location = option("printer-location"); location && *location)
        printer["location"] = location;
    printer["isDefault"] = dest.is_default != 0;
    // Stopped (state 5) or refusing jobs is unavailable; a queue that does not say counts as available.
    const char* state = option("printer-state");
    const char* accepting = option("printer-is-accepting-jobs");
    const bool stopped = state && std::string(state) == "5";
    const bool refusing = accepting && std::string(accepting) == "false";
    printer["isAvailable"] = !stopped && !refusing;
    return printer;
}

// A job that CUPS does not take is still a successful reply, with submitted false and the reason;
// error replies are left to bad arguments and failed listings.
Json notSubmitted(const std::string& message)
{
    return Json{{"submitted", false}, {"message", message}};
}

} // namespace

void PrintingPlugin::handle(const std::string& method, const Json& arguments, ReplyCallback reply)
{
    answerGuarded(reply, [&] {
        if (method == "listPrinters") {
            std::thread([reply] { reply(listPrinters()); }).detach();
        } else if (method == "printPdf") {
            const PluginArguments args(arguments);
            if (!arguments.contains("printer") || !arguments.at("printer").is_object())
                throw ArgumentError("Argument \"printer\" must be an object");
            const QString queue = PluginArguments(arguments.at("printer")).string("url");
            const QString jobName = args.optionalString("jobName").value_or(QStringLiteral("Document"));
            const QByteArray data = args.bytes("data");
            // The thread outlives this call, so it captures its own copies of the strings, the PDF
            // bytes and the reply, and no reference to the arguments.
            std::thread([reply, queue = queue.toStdString(), jobName = jobName.toStdString(),
                         pdf = std::vector<std::uint8_t>(data.begin(), data.end())] {
                reply(printPdf(queue, jobName, pdf));
            }).detach();
        } else {
            reply(MethodReply::notImplemented());
        }
    });
}

MethodReply PrintingPlugin::listPrinters()
{
    cups_dest_t* raw = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &raw);
    std::unique_ptr<cups_dest_t, DestsDeleter> dests(raw, DestsDeleter{count});
    // No queue is an empty list; a server that cannot be asked is a failure.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        return MethodReply::error("print-system", "Cannot list printers: " + lastError());
    Json printers = Json::array();
    // raw stays valid here because dests owns the array until the function returns; describe
    // copies what it needs.
    for (int i = 0; i < count; ++i)
        printers.push_back(describe(raw[i]));
    return MethodReply::success(std::move(printers));
}

MethodReply PrintingPlugin::printPdf(const std::string& queue, const std::string& jobName,
                                     const std::vector<std::uint8_t>& pdf)
{
    // Without a slash, find gives npos, so name takes the whole queue and the instance is passed
    // as null, not as an empty string.
    const auto slash = queue.find('/');
    const std::string name = queue.substr(0, slash);
    const std::string instance = slash == std::string::npos ? std::string() : queue.substr(slash + 1);
    std::unique_ptr<cups_dest_t, DestDeleter> dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(),
                                                                    instance.empty() ? nullptr : instance.c_str()));
    if (!dest)
        return MethodReply::success(notSubmitted("No printer " + queue + ": " + lastError()));
    std::unique_ptr<cups_dinfo_t, DestInfoDeleter> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info)
        return MethodReply::success(notSubmitted("Printer " + queue + " cannot be asked: " + lastError()));

    cups_option_t* options = nullptr;
    // cupsAddOption may move the array and returns the new count, so both must be carried from
    // call to call.
    int optionCount = cupsAddOption(CUPS_MEDIA, CUPS_MEDIA_A4, 0, &options);
    optionCount = cupsAddOption("print-scaling", "none", optionCount, &options);
    int jobId = 0;
    const ipp_status_t created =
        cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.get(), info.get(), &jobId, jobName.c_str(), optionCount, options);
    // The options are needed only to create the job, so they are freed before the first return
    // that follows.
    cupsFreeOptions(optionCount, options);
    if (created > IPP_STATUS_OK_EVENTS_COMPLETE || jobId <= 0)
        return MethodReply::success(notSubmitted(lastError()));

    // The job exists from here on but has no content; the final 1 marks this as its last document.
    // The write is tried only if the start was answered with CONTINUE.
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get(), jobId, jobName.c_str(), CUPS_FORMAT_PDF, 0,
                              nullptr, 1)
            != HTTP_STATUS_CONTINUE
        || cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(pdf.data()), pdf.size())
               != HTTP_STATUS_CONTINUE) {
        // Taken before the cleanup below, whose own CUPS calls could overwrite the error.
        const std::string message = lastError();
        cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get());
        // Without this the job already created would stay in the queue without its complete
        // document.
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), jobId);
        return MethodReply::success(notSubmitted(message));
    }
    // The status of the whole transfer is known only once the document is finished, so success is
    // reported after this check.
    if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return MethodReply::success(notSubmitted(lastError()));
    return MethodReply::success(Json{{"submitted", true}, {"jobId", jobId}});
}

} // namespace veskar::host
