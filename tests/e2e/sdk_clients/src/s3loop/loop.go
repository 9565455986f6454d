// Package s3loop is the loop both Go clients share: one S3 call every S3_LOOP_INTERVAL seconds
// for S3_LOOP_SECONDS seconds, one line per call ("ok", or "refused CODE"), then a summary line
// "summary ok=N refused=M".
package s3loop

import (
	"fmt"
	"os"
	"strconv"
	"time"
)

func seconds(name string, fallback int) time.Duration {
	if n, err := strconv.Atoi(os.Getenv(name)); err == nil {
		return time.Duration(n) * time.Second
	}
	return time.Duration(fallback) * time.Second
}

// Run makes the calls; `call` returns "" when the call succeeded, else what refused it. Ends the
// program with status 1 when a call was refused.
func Run(call func() string) {
	ok, refused := 0, 0
	end := time.Now().Add(seconds("S3_LOOP_SECONDS", 60))
	for time.Now().Before(end) {
		if refusal := call(); refusal == "" {
			ok++
			fmt.Println("ok")
		} else {
			refused++
			fmt.Println("refused", refusal)
		}
		time.Sleep(seconds("S3_LOOP_INTERVAL", 2))
	}
	fmt.Printf("summary ok=%d refused=%d\n", ok, refused)
	if refused > 0 {
		os.Exit(1)
	}
}
