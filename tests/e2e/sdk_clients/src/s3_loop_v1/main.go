// A stand-in for Terraform's AWS access on aws-sdk-go (the SDK of Terraform releases before the
// move to aws-sdk-go-v2): S3 ListBuckets in the loop of s3loop, with the SDK's default credential
// chain, at the endpoint S3_LOOP_ENDPOINT.
package main

import (
	"fmt"
	"os"

	"github.com/aws/aws-sdk-go/aws"
	"github.com/aws/aws-sdk-go/aws/awserr"
	"github.com/aws/aws-sdk-go/aws/session"
	"github.com/aws/aws-sdk-go/service/s3"

	"s3loop"
)

func main() {
	sess, err := session.NewSession(&aws.Config{
		Endpoint:         aws.String(os.Getenv("S3_LOOP_ENDPOINT")),
		S3ForcePathStyle: aws.Bool(true),
	})
	if err != nil {
		fmt.Println("refused session:", err)
		os.Exit(1)
	}
	client := s3.New(sess)
	s3loop.Run(func() string {
		_, err := client.ListBuckets(&s3.ListBucketsInput{})
		if err == nil {
			return ""
		}
		if aerr, isAws := err.(awserr.Error); isAws {
			return aerr.Code()
		}
		return err.Error()
	})
}
