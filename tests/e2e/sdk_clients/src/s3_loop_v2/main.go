// A stand-in for Terraform's AWS access on aws-sdk-go-v2 (the SDK of the S3 backend since
// Terraform 1.6, of the AWS provider since 4.0, and of OpenTofu): S3 ListBuckets in the loop of
// s3loop, with the SDK's default credential chain, at the endpoint S3_LOOP_ENDPOINT.
package main

import (
	"context"
	"errors"
	"fmt"
	"os"

	"github.com/aws/aws-sdk-go-v2/config"
	"github.com/aws/aws-sdk-go-v2/service/s3"
	"github.com/aws/smithy-go"

	"s3loop"
)

func main() {
	ctx := context.Background()
	cfg, err := config.LoadDefaultConfig(ctx)
	if err != nil {
		fmt.Println("refused config:", err)
		os.Exit(1)
	}
	client := s3.NewFromConfig(cfg, func(o *s3.Options) {
		o.EndpointResolver = s3.EndpointResolverFromURL(os.Getenv("S3_LOOP_ENDPOINT"))
		o.UsePathStyle = true
	})
	s3loop.Run(func() string {
		_, err := client.ListBuckets(ctx, &s3.ListBucketsInput{})
		var api smithy.APIError
		switch {
		case err == nil:
			return ""
		case errors.As(err, &api):
			return api.ErrorCode()
		default:
			return err.Error()
		}
	})
}
