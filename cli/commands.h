// The kuvo subcommands. Each takes the arguments after "kuvo" (argv[0] is the subcommand's name)
// and returns the process exit status: 0 success, 1 a failure of the work, 2 a usage error.
#pragma once

namespace kuvo::cli {

int RunDecodeCommand(int argc, char** argv);
int RunRecordCommand(int argc, char** argv);
int RunSimCommand(int argc, char** argv);
int RunSetupCommand(int argc, char** argv);
int RunCopyCommand(int argc, char** argv);
int RunVerifyCommand(int argc, char** argv);
int RunMseedCommand(int argc, char** argv);
int RunStationXmlCommand(int argc, char** argv);
int RunInfoCommand(int argc, char** argv);
int RunPsdCommand(int argc, char** argv);
int RunQcCommand(int argc, char** argv);
int RunPlotCommand(int argc, char** argv);
int RunTriggerCommand(int argc, char** argv);

}  // namespace kuvo::cli
