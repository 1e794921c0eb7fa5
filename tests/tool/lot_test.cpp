// zorbel-otp on lots: folders and lists of dumps, input errors amid good dumps, the CSV
// rows and JSON lines, the summary, the limits and their file's errors, exit statuses.
#include <gtest/gtest.h>
